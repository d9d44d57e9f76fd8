// The only translation unit of the test rig that includes Boost.Beast.
#include "tests/fake/ws_server.h"

#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <system_error>
#include <thread>

#include "tests/fake/workers.h"

namespace fake {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

template <class WsT>
class Peer : public WsPeer {
 public:
  explicit Peer(WsT& ws) : ws_(ws) {}
  errors::Result<WsMessage> Read() override {
    beast::flat_buffer buf;
    beast::error_code ec;
    ws_.read(buf, ec);
    if (ec) return errors::New(ec.message());
    return WsMessage{ws_.got_text(), beast::buffers_to_string(buf.data())};
  }
  errors::Error Write(const WsMessage& m) override {
    beast::error_code ec;
    ws_.text(m.text);
    ws_.write(net::buffer(m.data), ec);
    return ec ? errors::New(ec.message()) : errors::Error();
  }
  errors::Error Ping(const std::string& payload) override {
    beast::error_code ec;
    ws_.ping(websocket::ping_data(payload.c_str()), ec);
    return ec ? errors::New(ec.message()) : errors::Error();
  }
  errors::Error Close(int code, const std::string& reason) override {
    beast::error_code ec;
    websocket::close_reason why(static_cast<websocket::close_code>(code));
    why.reason = reason.c_str();
    ws_.close(why, ec);
    return ec ? errors::New(ec.message()) : errors::Error();
  }
  void Drop() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close(ec);
  }

 private:
  WsT& ws_;
};

}  // namespace

struct WsServer::Impl {
  bool tls = false;
  int port = 0;
  net::io_context ioc;
  std::unique_ptr<ssl::context> ssl_ctx;
  tcp::acceptor acceptor{ioc};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mu;
  std::map<std::string, WsHandler> routes;
  std::map<std::string, std::pair<int, std::string>> refused;
  WsRouter router;
  std::atomic<int> forward_port{0};
  std::shared_ptr<Faults> faults;
  std::function<std::string(const RecordedRequest&)> where_of;
  std::atomic<int64_t> close_kept_ms{0};
  std::atomic<int> closed_under{0};
  std::optional<std::pair<std::string, std::string>> upgrade_field;
  std::vector<RecordedRequest> log;
  // The sessions' threads, made with the server's limit; the sockets of
  // the sessions that run, shut as the server stops.
  std::unique_ptr<Workers> workers;
  uint64_t next_session = 0;
  std::map<uint64_t, std::shared_ptr<tcp::socket>> live;

  static RecordedRequest Record(const bhttp::request<bhttp::string_body>& req) {
    RecordedRequest rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    size_t q = rec.target.find('?');
    rec.path = rec.target.substr(0, q);
    if (q != std::string::npos) rec.query = rec.target.substr(q + 1);
    for (const auto& f : req) rec.headers.Add(std::string(f.name_string()), std::string(f.value()));
    rec.body = req.body();
    return rec;
  }

  // How a handshake is taken: nullopt when no route knows its path.
  std::optional<WsRouting> Decide(const RecordedRequest& rec) {
    WsRouter route;
    {
      std::lock_guard lock(mu);
      if (auto it = refused.find(rec.path); it != refused.end()) {
        WsRouting refusal;
        refusal.status = it->second.first;
        refusal.body = it->second.second;
        return refusal;
      }
      if (auto r = routes.find(rec.path); r != routes.end()) {
        WsRouting taken;
        taken.handler = r->second;
        return taken;
      }
      route = router;
    }
    if (route) return route(rec);
    return std::nullopt;
  }

  template <class Stream>
  void Serve(Stream& stream) {
    beast::flat_buffer buf;
    bhttp::request<bhttp::string_body> req;
    beast::error_code ec;
    bhttp::read(stream, buf, req, ec);
    if (ec) return;
    RecordedRequest rec = Record(req);
    {
      std::lock_guard lock(mu);
      log.push_back(rec);
    }
    ServeRequest(stream, req, rec, Decide(rec));
  }

  template <class Stream>
  void ServeRequest(Stream& stream, const bhttp::request<bhttp::string_body>& req,
                    const RecordedRequest& rec, const std::optional<WsRouting>& route) {
    beast::error_code ec;
    bool accept = route && !route->status && (route->handler || route->raw);
    if (!accept || !websocket::is_upgrade(req)) {
      bhttp::response<bhttp::string_body> res;
      res.version(11);
      res.result(route && route->status ? route->status : 404);
      res.set(bhttp::field::content_type, "text/plain");
      res.body() = route && route->status ? route->body : "not found";
      res.prepare_payload();
      res.keep_alive(false);
      bhttp::write(stream, res, ec);
      return;
    }
    websocket::stream<Stream&> ws(stream);
    std::optional<std::pair<std::string, std::string>> field;
    {
      std::lock_guard lock(mu);
      field = upgrade_field;
    }
    if (field) {
      ws.set_option(websocket::stream_base::decorator(
          [field](websocket::response_type& res) { res.set(field->first, field->second); }));
    }
    ws.accept(req, ec);
    if (ec) return;
    if (route->raw) {
      if constexpr (std::is_same_v<Stream, tcp::socket>) route->raw(rec, stream.native_handle());
      return;
    }
    Peer<websocket::stream<Stream&>> peer(ws);
    route->handler(rec, peer);
    if (ws.is_open()) ws.close(websocket::close_code::normal, ec);
  }

  // The front of a plain HTTP server: a handshake for a route is served
  // here, every other request goes byte for byte to the server behind,
  // each meeting the fault of its place. The client's connection is kept
  // between requests as the server behind would keep it, while each
  // request goes to the server behind on a connection of its own: so a
  // fault strikes every request, on a new connection or a kept one.
  void Front(tcp::socket& sock) {
    const int fd = sock.native_handle();
    int served = 0;
    auto rested_since = std::chrono::steady_clock::now();
    for (;;) {
      if (!WaitForRequest(fd)) return;
      const std::chrono::milliseconds rest(close_kept_ms.load());
      if (served > 0 && rest.count() > 0 &&
          std::chrono::steady_clock::now() - rested_since >= rest) {
        ++closed_under;
        Reset(fd);
        return;
      }
      // Byte by byte, so that nothing after the head is taken.
      std::string head;
      char c;
      while (!head.ends_with("\r\n\r\n")) {
        if (head.size() > 64 * 1024 || ::read(fd, &c, 1) != 1) return;
        head += c;
      }
      bhttp::request_parser<bhttp::string_body> parser;
      beast::error_code ec;
      parser.eager(true);
      parser.put(net::buffer(head), ec);
      Fault fault;
      std::optional<uint64_t> body_length;
      bool keep = false;
      if ((!ec || ec == bhttp::error::need_more) && parser.is_header_done()) {
        if (auto n = parser.content_length()) body_length = *n;
        RecordedRequest rec = Record(parser.get());
        std::string where;
        fault = StrikeAt(rec, where, served > 0);
        if (fault.kind == Fault::Kind::kStall) {
          faults->Hold(where, stopping);
          return;
        }
        if (fault.kind == Fault::Kind::kEchoAuthorization) {
          const std::string body = std::string(fault.after, '.') +
                                   std::string(parser.get()[bhttp::field::authorization]) +
                                   " is refused\n";
          const std::string reply =
              "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n"
              "Content-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
          (void)WriteAll(fd, reply.data(), reply.size());
          ::shutdown(fd, SHUT_WR);
          return;
        }
        const bool upgrade = !ec && parser.is_done() && websocket::is_upgrade(parser.get());
        if (upgrade && fault.kind == Fault::Kind::kDropRequest) {
          Reset(fd);
          return;
        }
        if (upgrade &&
            (fault.kind == Fault::Kind::kPadUpgrade || fault.kind == Fault::Kind::kPadRefusal)) {
          std::optional<WsRouting> route;
          if (fault.kind == Fault::Kind::kPadUpgrade) route = Decide(rec);
          {
            std::lock_guard lock(mu);
            log.push_back(rec);
          }
          return Padded(fd, parser.get(), rec, route, fault);
        }
        if (upgrade) {
          if (auto route = Decide(rec)) {
            {
              std::lock_guard lock(mu);
              log.push_back(rec);
            }
            ServeRequest(sock, parser.get(), rec, route);
            return;
          }
        }
        // Only a request whose body's end is known leaves the connection
        // for another.
        keep = parser.keep_alive() && !parser.chunked();
        if (!body_length && !parser.chunked()) body_length = 0;
      }
      // A dropped request ends at the body's end at the latest.
      if (fault.kind == Fault::Kind::kDropRequest && body_length) {
        fault.after = std::min<uint64_t>(fault.after, *body_length);
      }
      if ((keep && fault.kind == Fault::Kind::kLoseReply) ||
          (body_length && fault.kind == Fault::Kind::kLoseOneReply)) {
        (void)RelayKept(fd, head, *body_length, true);
        Reset(fd);
        return;
      }
      if (fault.kind == Fault::Kind::kCloseKept) {
        Reset(fd);
        return;
      }
      if (!keep || fault.kind != Fault::Kind::kNone) return Relay(fd, head, fault);
      if (!RelayKept(fd, head, *body_length)) return;
      ++served;
      rested_since = std::chrono::steady_clock::now();
    }
  }

  // A handshake answered by hand, with an X-Padding field of fault.after
  // bytes beside the reply's own: a refusal (the route's, or 403 for
  // pad-refusal) ends the connection; a 101 goes on with the route's raw
  // handler, which speaks the framing itself.
  void Padded(int fd, const bhttp::request<bhttp::string_body>& req, const RecordedRequest& rec,
              const std::optional<WsRouting>& route, const Fault& fault) {
    const std::string padding = "X-Padding: " + std::string(fault.after, 'p') + "\r\n";
    if (fault.kind == Fault::Kind::kPadUpgrade && route && !route->status && route->raw) {
      std::string in(req[bhttp::field::sec_websocket_key]);
      in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
      unsigned char sha[SHA_DIGEST_LENGTH];
      SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), sha);
      unsigned char accept[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
      EVP_EncodeBlock(accept, sha, SHA_DIGEST_LENGTH);
      const std::string reply =
          "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
          padding + "Sec-WebSocket-Accept: " + reinterpret_cast<const char*>(accept) + "\r\n\r\n";
      if (WriteAll(fd, reply.data(), reply.size())) route->raw(rec, fd);
      return;
    }
    int status = 403;
    std::string body = "refused";
    if (fault.kind == Fault::Kind::kPadUpgrade) {
      status = route && route->status ? route->status : 404;
      body = route && route->status ? route->body : "not found";
    }
    const auto why = bhttp::obsolete_reason(bhttp::int_to_status(static_cast<unsigned>(status)));
    const std::string reply =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(why.data(), why.size()) + "\r\n" +
        padding + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    if (WriteAll(fd, reply.data(), reply.size())) ::shutdown(fd, SHUT_WR);
    // What the client still sends is read (for a moment), so that closing
    // does not reset the connection under the reply.
    char buf[4096];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) < 0) return;
      if (p.revents != 0 && ::read(fd, buf, sizeof buf) <= 0) return;
    }
  }

  // Waits, as long as the server behind keeps a connection at rest, for
  // the next request; false when none comes or the client has gone.
  bool WaitForRequest(int fd) {
    for (int waited = 0; waited < 2000 && !stopping; waited += 50) {
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, 50);
      if (n < 0) return false;
      if (n > 0) return true;
    }
    return false;
  }

  // One request with a body of `length` bytes, on a connection of its own
  // to the server behind, which closes it after its reply: its end is the
  // reply's end. The reply goes to the client as the server would send it
  // on a kept connection, or with lose nowhere. True when the client's
  // connection may take another request.
  bool RelayKept(int client, std::string head, uint64_t length, bool lose = false) {
    int back = Connect();
    if (back < 0) return false;
    head = WithoutConnection(head);
    head.insert(head.size() - 2, "Connection: close\r\n");
    bool ok = WriteAll(back, head.data(), head.size());
    char buf[64 * 1024];
    for (uint64_t left = length; ok && left > 0;) {
      ssize_t n = ::read(client, buf, std::min<uint64_t>(left, sizeof buf));
      ok = n > 0 && WriteAll(back, buf, static_cast<size_t>(n));
      if (ok) left -= static_cast<uint64_t>(n);
    }
    if (lose) {
      // Applied and answered behind; the answer goes no further.
      while (ok && ::read(back, buf, sizeof buf) > 0) {
      }
      ::close(back);
      return false;
    }
    std::string seen;
    size_t end = std::string::npos;
    while (ok && (end = seen.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(back, buf, sizeof buf);
      ok = n > 0;
      if (ok) seen.append(buf, static_cast<size_t>(n));
    }
    if (!ok) {
      ::close(back);
      return false;
    }
    // The server behind closes because it was asked to; without a length
    // or chunks its body ends with the connection, and so does the client's.
    bhttp::response_parser<bhttp::empty_body> reply;
    beast::error_code ec;
    reply.eager(false);
    reply.put(net::buffer(seen.data(), end + 4), ec);
    bool keep = reply.is_header_done() && !reply.need_eof();
    std::string out = seen.substr(0, end + 4);
    if (keep) out = WithoutConnection(out);
    out += seen.substr(end + 4);
    // A client gone (or shut out as the front stops) ends a reply that
    // would not end by itself, such as a log stream.
    ok = WriteAll(client, out.data(), out.size());
    while (ok) {
      ssize_t n = ::read(back, buf, sizeof buf);
      if (n <= 0) break;
      ok = WriteAll(client, buf, static_cast<size_t>(n));
    }
    ::close(back);
    return ok && keep;
  }

  // A head (ending in its blank line) without its Connection fields.
  static std::string WithoutConnection(const std::string& head) {
    size_t first = head.find("\r\n") + 2;
    std::string out = head.substr(0, first);
    for (size_t at = first; at < head.size();) {
      size_t eol = head.find("\r\n", at);
      std::string_view line(head.data() + at, eol - at);
      if (!http::EqualFold(line.substr(0, line.find(':')), "connection")) {
        out.append(line).append("\r\n");
      }
      at = eol + 2;
    }
    return out;
  }

  int Connect() {
    int back = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (back < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(forward_port.load()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(back, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(back);
      return -1;
    }
    return back;
  }

  // The fault that strikes a request, with its place. A lost reply and a
  // close under a request strike only a request on a kept connection.
  Fault StrikeAt(const RecordedRequest& rec, std::string& where, bool kept) {
    std::shared_ptr<Faults> f;
    std::function<std::string(const RecordedRequest&)> place;
    {
      std::lock_guard lock(mu);
      f = faults;
      place = where_of;
    }
    if (!f || !place) return {};
    where = place(rec);
    if (where.empty()) return {};
    if (!kept) {
      const auto kind = f->At(where).kind;
      if (kind == Fault::Kind::kLoseReply || kind == Fault::Kind::kCloseKept) return {};
    }
    return f->Strike(where);
  }

  // Ends the connection with a reset: the peer's next read or write fails.
  static void Reset(int fd) {
    linger l{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::shutdown(fd, SHUT_RD);
  }

  // Copies both ways between the client and the server behind, after the
  // head already read; each direction's end is passed on as a half-close.
  // A dropped request ends both after `after` bytes of the body; a cut
  // reply ends both after the reply's head and `after` bytes of its body.
  void Relay(int client, const std::string& head, const Fault& fault) {
    int back = Connect();
    if (back < 0) return;
    if (fault.kind == Fault::Kind::kDropRequest) {
      bool ok = WriteAll(back, head.data(), head.size());
      char buf[16 * 1024];
      for (size_t left = fault.after; ok && left > 0;) {
        ssize_t n = ::read(client, buf, std::min(left, sizeof buf));
        if (n <= 0 || !WriteAll(back, buf, static_cast<size_t>(n))) break;
        left -= static_cast<size_t>(n);
      }
      if (ok) {
        Reset(client);
        Reset(back);
      }
      ::close(back);
      return;
    }
    auto copy = [](int from, int to) {
      char buf[64 * 1024];
      for (;;) {
        ssize_t n = ::read(from, buf, sizeof buf);
        if (n <= 0 || !WriteAll(to, buf, static_cast<size_t>(n))) break;
      }
      ::shutdown(to, SHUT_WR);
    };
    // The head goes first on the thread that copies the rest of the
    // request: a thread that cannot start leaves the server behind
    // untouched.
    std::thread up;
    try {
      up = std::thread([&] {
        if (WriteAll(back, head.data(), head.size())) {
          copy(client, back);
        } else {
          ::shutdown(back, SHUT_RDWR);
        }
      });
    } catch (const std::system_error&) {
      ::close(back);
      Refuse(client);
      return;
    }
    if (fault.kind == Fault::Kind::kCutReply) {
      CopyCut(back, client, fault.after);
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(back, SHUT_RDWR);
    } else {
      copy(back, client);
      // The server behind is done: the client's side goes too.
      ::shutdown(client, SHUT_RD);
    }
    up.join();
    ::close(back);
  }

  // Copies the reply's head and then `after` bytes of its body.
  static void CopyCut(int from, int to, size_t after) {
    std::string seen;  // the reply until its head's end is known
    std::optional<size_t> limit;
    size_t passed = 0;
    char buf[16 * 1024];
    while (!limit || passed < *limit) {
      ssize_t n = ::read(from, buf, sizeof buf);
      if (n <= 0) return;
      if (!limit) {
        seen.append(buf, static_cast<size_t>(n));
        if (size_t end = seen.find("\r\n\r\n"); end != std::string::npos) {
          limit = end + 4 + after;
        }
      }
      size_t k = static_cast<size_t>(n);
      if (limit) k = std::min(k, *limit - passed);
      if (!WriteAll(to, buf, k)) return;
      passed += k;
    }
  }

  static bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
      ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<size_t>(k);
    }
    return true;
  }

  // A thread for the connection's session; false when the limit is
  // reached or no thread can start.
  bool Start(const std::shared_ptr<tcp::socket>& sock) {
    uint64_t id;
    {
      std::lock_guard lock(mu);
      id = next_session++;
      live.emplace(id, sock);
    }
    std::function<void()> session = [this, sock, id] {
      Session(sock);
      std::lock_guard lock(mu);
      live.erase(id);
    };
    if (workers->Run(std::move(session))) return true;
    std::lock_guard lock(mu);
    live.erase(id);
    return false;
  }

  // A connection no thread serves: 503, and closed (a TLS one just closed).
  void Busy(tcp::socket& sock) {
    if (!tls) Refuse(sock.native_handle());
    beast::error_code ec;
    sock.close(ec);
  }

  // Answers 503 on a plain connection and ends it; what the client sent
  // is read (for a moment) first, so that closing does not reset the
  // connection before the reply is read.
  static void Refuse(int fd) {
    static constexpr char kBusy[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
        "Content-Length: 43\r\nRetry-After: 1\r\nConnection: close\r\n\r\n"
        R"({"code":503,"message":"the server is busy"})";
    if (!WriteAll(fd, kBusy, sizeof kBusy - 1)) return;
    ::shutdown(fd, SHUT_WR);
    char buf[16 * 1024];
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) < 0) return;
      if (p.revents == 0) continue;
      if (::read(fd, buf, sizeof buf) <= 0) return;
    }
  }

  void Session(std::shared_ptr<tcp::socket> sock) {
    beast::error_code ec;
    try {
      if (!tls && forward_port) {
        Front(*sock);
      } else if (!tls) {
        Serve(*sock);
      } else {
        beast::ssl_stream<tcp::socket&> stream(*sock, *ssl_ctx);
        stream.handshake(ssl::stream_base::server, ec);
        if (!ec) Serve(stream);
      }
    } catch (const std::exception&) {
      // A handler out of threads, or a request Beast cannot hold (a field
      // over 64 KiB): this connection ends, the server goes on.
    }
    sock->shutdown(tcp::socket::shutdown_both, ec);
    sock->close(ec);
  }
};

WsServer::WsServer(ServerOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.tls = !options.cert_file.empty();
  if (s.tls) {
    s.ssl_ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    s.ssl_ctx->use_certificate_chain_file(options.cert_file);
    s.ssl_ctx->use_private_key_file(options.key_file, ssl::context::pem);
  }
  tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(options.port));
  s.acceptor.open(ep.protocol());
  s.acceptor.set_option(tcp::acceptor::reuse_address(true));
  s.acceptor.bind(ep);
  s.acceptor.listen();
  s.port = s.acceptor.local_endpoint().port();
  s.workers = std::make_unique<Workers>(options.max_connections);
  s.accept_thread = std::thread([&s] {
    while (!s.stopping) {
      auto sock = std::make_shared<tcp::socket>(s.ioc);
      beast::error_code ec;
      s.acceptor.accept(*sock, ec);
      if (ec == net::error::no_descriptors) {
        // Out of descriptors for a moment: the connection waits queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (ec || s.stopping) break;
      if (!s.Start(sock)) s.Busy(*sock);
    }
  });
}

WsServer::~WsServer() {
  Impl& s = *impl_;
  s.stopping = true;
  beast::error_code ec;
  {
    // Wakes the blocked accept, which then sees stopping.
    tcp::socket poke(s.ioc);
    poke.connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(s.port)), ec);
    if (s.accept_thread.joinable()) s.accept_thread.join();
  }
  s.acceptor.close(ec);
  {
    std::lock_guard lock(s.mu);
    for (auto& [id, sock] : s.live) sock->shutdown(tcp::socket::shutdown_both, ec);
  }
  s.workers->Shutdown();
}

void WsServer::Handle(std::string path, WsHandler h) {
  std::lock_guard lock(impl_->mu);
  impl_->routes[std::move(path)] = std::move(h);
}

void WsServer::Refuse(std::string path, int status, std::string body) {
  std::lock_guard lock(impl_->mu);
  impl_->refused[std::move(path)] = {status, std::move(body)};
}

void WsServer::Route(WsRouter router) {
  std::lock_guard lock(impl_->mu);
  impl_->router = std::move(router);
}

void WsServer::Forward(int port) {
  std::lock_guard lock(impl_->mu);
  impl_->forward_port = port;
}

void WsServer::Intercept(std::shared_ptr<Faults> faults,
                         std::function<std::string(const RecordedRequest&)> where) {
  std::lock_guard lock(impl_->mu);
  impl_->faults = std::move(faults);
  impl_->where_of = std::move(where);
}

void WsServer::CloseKeptAfter(std::chrono::milliseconds after) {
  impl_->close_kept_ms = after.count();
}

int WsServer::ClosedUnderRequests() const { return impl_->closed_under; }

void WsServer::AddUpgradeField(std::string name, std::string value) {
  std::lock_guard lock(impl_->mu);
  impl_->upgrade_field.emplace(std::move(name), std::move(value));
}

int WsServer::port() const { return impl_->port; }

std::string WsServer::URL() const { return (impl_->tls ? "wss://" : "ws://") + HostPort(); }
std::string WsServer::HostPort() const { return "127.0.0.1:" + std::to_string(port()); }

std::vector<RecordedRequest> WsServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->log;
}

}  // namespace fake
