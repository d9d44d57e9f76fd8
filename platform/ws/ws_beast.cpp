// Boost.Beast back-end; the way to the server is the HTTP client's
// (platform/http/dial_beast.h). Each connection runs its own I/O thread: reads, writes,
// pong replies and the close handshake are asynchronous operations on it,
// so one reader and one writer on other threads never touch the stream at
// the same time. Close ends that thread, so nothing may be posted to it
// after Close has begun.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <type_traits>

#include "platform/http/dial_beast.h"
#include "platform/http/http.h"
#include "platform/http/limits.h"
#include "platform/http/reply_parser_beast.h"
#include "platform/task/task.h"
#include "platform/urls/urls.h"
#include "platform/ws/dial.h"
#include "platform/ws/ws.h"

namespace ws {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

errors::Error FromCode(const beast::error_code& ec) {
  return errors::New("websocket: " + ec.message());
}

// A completion handler of any type, called once with an error code and,
// unless it takes none, a byte count.
class Completion {
 public:
  template <class H, class = std::enable_if_t<!std::is_same_v<std::decay_t<H>, Completion>>>
  explicit Completion(H&& h) : op_(std::make_unique<Op<std::decay_t<H>>>(std::forward<H>(h))) {}

  void operator()(beast::error_code ec, size_t n = 0) {
    auto op = std::move(op_);
    op->Call(ec, n);
  }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void Call(beast::error_code ec, size_t n) = 0;
  };
  template <class H>
  struct Op final : Base {
    explicit Op(H h) : h(std::move(h)) {}
    void Call(beast::error_code ec, size_t n) override {
      if constexpr (std::is_invocable_v<H&&, beast::error_code, size_t>) {
        std::move(h)(ec, n);
      } else {
        std::move(h)(ec);
      }
    }
    H h;
  };
  std::unique_ptr<Base> op_;
};

// A buffer sequence copied by value, up to as many buffers as a socket
// sends or receives at once; a read or write of some bytes may take fewer.
template <class Buffer>
struct BufferList {
  std::array<Buffer, 64> list;
  size_t count = 0;

  template <class Sequence>
  static BufferList Of(const Sequence& seq) {
    BufferList out;
    for (auto it = net::buffer_sequence_begin(seq), end = net::buffer_sequence_end(seq);
         it != end && out.count < out.list.size(); ++it) {
      Buffer b(*it);
      if (b.size() > 0) out.list[out.count++] = b;
    }
    return out;
  }
  const Buffer* begin() const { return list.data(); }
  const Buffer* end() const { return list.data() + count; }
};
using MutableBuffers = BufferList<net::mutable_buffer>;
using ConstBuffers = BufferList<net::const_buffer>;

// The bytes under the websocket, TCP or TLS over TCP, as one stream type:
// Beast's websocket and HTTP operations are compiled once for it instead of
// once per stream, and those of the streams below once for Completion. A
// read or write costs a virtual call and an allocation more, nothing beside
// the network.
class Transport {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  class Layer {
   public:
    virtual ~Layer() = default;
    virtual void ReadSome(const MutableBuffers& buffers, Completion done) = 0;
    virtual void WriteSome(const ConstBuffers& buffers, Completion done) = 0;
    virtual void Teardown(beast::role_type role, Completion done) = 0;
    virtual beast::tcp_stream& Tcp() = 0;
    // The TLS stream, or none.
    virtual http::dial::TlsStream* Tls() = 0;
  };

  explicit Transport(std::unique_ptr<Layer> layer) : layer_(std::move(layer)) {}

  executor_type get_executor() { return layer_->Tcp().get_executor(); }
  beast::tcp_stream& tcp() { return layer_->Tcp(); }
  http::dial::TlsStream* tls() { return layer_->Tls(); }

  // The dial makes the upgrade itself, reading the reply with the header
  // limit of every reply; Beast's handshake, which reads with a limit of
  // its own, then only puts the stream in order: its request is kept here
  // instead of going out, and it reads the 101 made for that request,
  // then `after`, what followed the real reply, then the connection.
  void StandIn(std::string after) {
    standing_in_ = true;
    request_.clear();
    replay_ = std::move(after);
    replay_at_ = 0;
  }

  template <class Buffers, class Handler>
  auto async_read_some(const Buffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, size_t)>(
        [this](auto&& h, const Buffers& b) {
          if (standing_in_ || replay_at_ < replay_.size()) {
            return Replay(MutableBuffers::Of(b), Completion(std::move(h)));
          }
          layer_->ReadSome(MutableBuffers::Of(b), Completion(std::move(h)));
        },
        handler, buffers);
  }

  template <class Buffers, class Handler>
  auto async_write_some(const Buffers& buffers, Handler&& handler) {
    return net::async_initiate<Handler, void(beast::error_code, size_t)>(
        [this](auto&& h, const Buffers& b) {
          if (standing_in_) return Keep(ConstBuffers::Of(b), Completion(std::move(h)));
          layer_->WriteSome(ConstBuffers::Of(b), Completion(std::move(h)));
        },
        handler, buffers);
  }

  // The websocket's end of the connection: TLS close_notify where there is
  // TLS, then the TCP shutdown, as Beast does for each stream.
  template <class Handler>
  friend void async_teardown(beast::role_type role, Transport& t, Handler&& handler) {
    t.layer_->Teardown(role, Completion(std::forward<Handler>(handler)));
  }
  friend void beast_close_socket(Transport& t) { beast::close_socket(t.tcp()); }

 private:
  // Completions of the stand-in run later on the stream's executor, as the
  // network's would.
  void Later(Completion done, size_t n, beast::error_code ec = {}) {
    net::post(get_executor(), [done = std::move(done), n, ec]() mutable { done(ec, n); });
  }

  void Keep(const ConstBuffers& buffers, Completion done) {
    size_t n = 0;
    for (const auto& b : buffers) {
      request_.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    size_t end = request_.find("\r\n\r\n");
    if (end != std::string::npos) {
      replay_.insert(0, Upgraded(request_.substr(0, end)));
      standing_in_ = false;
    }
    Later(std::move(done), n);
  }

  void Replay(const MutableBuffers& buffers, Completion done) {
    // Beast reads only once its request is out.
    if (replay_at_ >= replay_.size()) {
      return Later(std::move(done), 0, net::error::make_error_code(net::error::eof));
    }
    size_t n = 0;
    for (const auto& b : buffers) {
      size_t k = std::min(b.size(), replay_.size() - replay_at_);
      std::memcpy(b.data(), replay_.data() + replay_at_, k);
      replay_at_ += k;
      n += k;
      if (replay_at_ == replay_.size()) break;
    }
    if (replay_at_ == replay_.size()) {
      replay_.clear();
      replay_at_ = 0;
    }
    Later(std::move(done), n);
  }

  // The reply that accepts Beast's request head.
  static std::string Upgraded(const std::string& head);

  std::unique_ptr<Layer> layer_;
  bool standing_in_ = false;
  std::string request_;  // Beast's, kept back
  std::string replay_;   // what Beast reads before the connection
  size_t replay_at_ = 0;
};

// The Sec-WebSocket-Accept for a key.
std::string AcceptFor(std::string_view key) {
  static constexpr std::string_view kGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  std::string in = std::string(key) + std::string(kGUID);
  unsigned char sha[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), sha);
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  int n = EVP_EncodeBlock(out, sha, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
errors::Result<std::string> NewKey() {
  unsigned char raw[16];
  if (RAND_bytes(raw, sizeof raw) != 1) return errors::New("no random bytes for the key");
  unsigned char out[25];
  int n = EVP_EncodeBlock(out, raw, sizeof raw);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

std::string Transport::Upgraded(const std::string& head) {
  std::string key;
  static constexpr std::string_view kField = "\r\nsec-websocket-key:";
  for (size_t at = 0; at + kField.size() <= head.size(); ++at) {
    if (!beast::iequals(beast::string_view(head.data() + at, kField.size()),
                        beast::string_view(kField.data(), kField.size()))) {
      continue;
    }
    size_t from = at + kField.size();
    size_t to = head.find("\r\n", from);
    key = head.substr(from, to == std::string::npos ? std::string::npos : to - from);
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    break;
  }
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         AcceptFor(key) + "\r\n\r\n";
}

// The stream under a Transport: beast::tcp_stream, or TLS over it.
template <class Stream>
class StreamLayer final : public Transport::Layer {
 public:
  template <class... Args>
  explicit StreamLayer(Args&&... args) : stream_(std::forward<Args>(args)...) {}
  void ReadSome(const MutableBuffers& buffers, Completion done) override {
    stream_.async_read_some(buffers, std::move(done));
  }
  void WriteSome(const ConstBuffers& buffers, Completion done) override {
    stream_.async_write_some(buffers, std::move(done));
  }
  void Teardown(beast::role_type role, Completion done) override {
    using websocket::async_teardown;
    async_teardown(role, stream_, std::move(done));
  }
  beast::tcp_stream& Tcp() override { return beast::get_lowest_layer(stream_); }
  http::dial::TlsStream* Tls() override {
    if constexpr (std::is_same_v<Stream, http::dial::TlsStream>) {
      return &stream_;
    } else {
      return nullptr;
    }
  }

 private:
  Stream stream_;
};
using PlainLayer = StreamLayer<beast::tcp_stream>;
using TlsLayer = StreamLayer<http::dial::TlsStream>;

// Without permessage-deflate, which the client never offers.
using WsStream = websocket::stream<Transport, false>;

class BeastConn : public Conn {
 public:
  BeastConn(std::unique_ptr<net::io_context> ioc, std::unique_ptr<ssl::context> tls,
            std::unique_ptr<WsStream> ws, std::chrono::milliseconds close_timeout)
      : ioc_(std::move(ioc)),
        tls_(std::move(tls)),
        ws_(std::move(ws)),
        close_timer_(*ioc_),
        close_timeout_(close_timeout) {
    guard_.emplace(net::make_work_guard(*ioc_));
  }
  ~BeastConn() override { (void)Close(); }
  // The I/O thread; an error when it cannot start.
  errors::Error Start() {
    return thread_.Start("the websocket", [this] { RunIo(); });
  }

  errors::Error WriteMessage(MessageType type, std::string_view data) override {
    std::lock_guard lock(write_mu_);
    // The promise goes with the handler: a write that a throw took away
    // with its handler breaks it, and the wait ends.
    auto done = std::make_shared<std::promise<beast::error_code>>();
    auto outcome = done->get_future();
    websocket::close_reason reason;
    if (!Post([this, type, data, &reason, done]() mutable {
          ws_->binary(type == MessageType::kBinary);
          ws_->async_write(net::buffer(data.data(), data.size()),
                           [this, &reason, done = std::move(done)](beast::error_code ec, size_t) {
                             reason = ws_->reason();
                             done->set_value(ec);
                           });
        })) {
      return ClosedConnError();
    }
    done.reset();
    beast::error_code ec;
    try {
      ec = outcome.get();
    } catch (const std::future_error&) {
      return Broken();
    }
    if (!ec) return {};
    if (closed_) return ClosedConnError();
    // A write cut short by the peer's close reports that close.
    if (reason.code != websocket::close_code::none) {
      return errors::Error::Make<CloseError>(static_cast<int>(reason.code),
                                             std::string(reason.reason.c_str()));
    }
    return FromCode(ec);
  }

  errors::Result<Message> ReadMessage() override {
    std::lock_guard lock(read_mu_);
    if (closed_) return ClosedConnError();
    std::unique_lock q(queue_mu_);
    if (!read_started_) {
      read_started_ = true;
      reading_ = true;
      q.unlock();
      if (!Post([this] { ReadNext(); })) {
        std::lock_guard again(queue_mu_);
        reading_ = false;
        return ClosedConnError();
      }
      q.lock();
    }
    queue_cv_.wait(q, [&] { return !queue_.empty() || (closed_ && !reading_); });
    if (queue_.empty()) return ClosedConnError();
    // The failure that ended the reading stays for every later read.
    if (queue_.front().ec || queue_.front().err) return Failure(queue_.front());
    Outcome out = std::move(queue_.front());
    queue_.pop_front();
    queued_bytes_ -= out.message.data.size();
    // The I/O thread stopped reading while the queue was full; wake it only
    // then, so that a steady stream costs no hand-over per message.
    bool resume = !reading_ && !read_ended_ && queued_bytes_ < kReadAhead;
    if (resume) reading_ = true;
    q.unlock();
    if (resume && !Post([this] { ReadNext(); })) {
      {
        std::lock_guard again(queue_mu_);
        reading_ = false;
      }
      queue_cv_.notify_all();
    }
    return std::move(out.message);
  }

  errors::Error Close() override {
    std::lock_guard lock(close_mu_);
    {
      std::lock_guard post(post_mu_);
      if (closed_) return {};
      closed_ = true;
    }
    net::post(*ioc_, [this] {
      if (!ws_->is_open()) return TearDown();
      // The peer gets a short while to take the close frame and answer it.
      // A peer that no longer reads or sends would keep the handshake, a
      // read already waiting and a write on full buffers forever; taking
      // the connection down fails them all at once.
      close_timer_.expires_after(close_timeout_);
      close_timer_.async_wait([this](beast::error_code ec) {
        if (!ec) TearDown();
      });
      ws_->async_close(websocket::close_code::normal, [this](beast::error_code) {
        close_timer_.cancel();
        TearDown();
      });
    });
    // The thread ends when nothing is left to run: every pending operation
    // has completed, with an error at the latest after the teardown.
    guard_.reset();
    thread_.Join();
    queue_cv_.notify_all();
    return {};
  }

 private:
  // Hands f to the I/O thread unless Close has begun; the check and the
  // hand-over are one step, so the thread runs everything it was given.
  template <class F>
  bool Post(F&& f) {
    std::lock_guard lock(post_mu_);
    if (closed_) return false;
    net::post(*ioc_, std::forward<F>(f));
    return true;
  }

  // On the I/O thread: ends the TCP connection under the websocket (and
  // TLS) stream, so their pending operations complete with errors.
  void TearDown() { ws_->next_layer().tcp().close(); }

  // The I/O thread. A handler that throws (Beast and Asio do, from inside
  // an operation) takes its operation with it: the connection is broken,
  // a reader gets the failure (a writer's promise breaks with the
  // handler), and the thread goes on until every other operation has
  // ended.
  void RunIo() {
    for (;;) {
      try {
        ioc_->run();
        return;
      } catch (const std::exception& e) {
        Break(e.what());
      } catch (...) {
        Break("unknown failure");
      }
    }
  }

  // On the I/O thread.
  void Break(const std::string& what) {
    beast::error_code ignored;
    ws_->next_layer().tcp().socket().close(ignored);
    {
      std::lock_guard q(queue_mu_);
      if (!broken_) broken_ = errors::New("websocket: " + what);
      if (!read_ended_) {
        read_ended_ = true;
        reading_ = false;
        Outcome out;
        out.err = broken_;
        queue_.push_back(std::move(out));
      }
    }
    queue_cv_.notify_all();
  }

  errors::Error Broken() {
    std::lock_guard q(queue_mu_);
    if (broken_) return broken_;
    return closed_ ? ClosedConnError() : errors::New("websocket: write did not finish");
  }

  // On the I/O thread: messages are read ahead of the reader, up to
  // kReadAhead bytes, so the socket is drained while the reader works and
  // a reader finding a message waiting costs no thread hand-over. The
  // first failure (the peer's close included) ends the reading.
  void ReadNext() {
    read_buf_.clear();
    ws_->async_read(read_buf_, [this](beast::error_code ec, size_t) {
      Outcome out;
      out.ec = ec;
      if (!ec) {
        out.message.type = ws_->got_text() ? MessageType::kText : MessageType::kBinary;
        out.message.data = beast::buffers_to_string(read_buf_.data());
      } else {
        out.reason = ws_->reason();
      }
      bool more;
      {
        std::lock_guard q(queue_mu_);
        queued_bytes_ += out.message.data.size();
        if (ec) read_ended_ = true;
        queue_.push_back(std::move(out));
        more = !read_ended_ && queued_bytes_ < kReadAhead;
        reading_ = more;
      }
      queue_cv_.notify_one();
      if (more) ReadNext();
    });
  }

  struct Outcome {
    beast::error_code ec;
    errors::Error err;  // a failure without a code: the I/O thread's
    Message message;
    websocket::close_reason reason;
  };

  // Requires queue_mu_.
  errors::Error Failure(const Outcome& out) const {
    if (out.err) return out.err;
    // A peer that sends its close frame and hangs up at once makes the
    // answer fail; the close it sent is still what ended the connection.
    if (out.ec == websocket::error::closed || out.reason.code != websocket::close_code::none) {
      return errors::Error::Make<CloseError>(static_cast<int>(out.reason.code),
                                             std::string(out.reason.reason.c_str()));
    }
    if (closed_) return ClosedConnError();
    if (out.ec == net::error::eof || out.ec == net::error::connection_reset ||
        out.ec == ssl::error::stream_truncated) {
      return errors::Error::Make<CloseError>(1006, "unexpected EOF");
    }
    if (out.ec == websocket::error::message_too_big) {
      return errors::New("websocket: read limit exceeded");
    }
    return FromCode(out.ec);
  }
  static constexpr size_t kReadAhead = 1 << 20;

  std::unique_ptr<net::io_context> ioc_;
  std::unique_ptr<ssl::context> tls_;
  std::unique_ptr<WsStream> ws_;
  net::steady_timer close_timer_;
  std::chrono::milliseconds close_timeout_;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> guard_;
  task::Task thread_;
  std::mutex read_mu_, write_mu_, close_mu_, post_mu_;
  // The read-ahead: filled on the I/O thread, emptied by ReadMessage.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Outcome> queue_;
  size_t queued_bytes_ = 0;
  bool read_started_ = false;
  bool reading_ = false;         // a read is outstanding or about to be
  bool read_ended_ = false;      // a failure was queued: no more reads
  errors::Error broken_;         // a handler threw on the I/O thread
  beast::flat_buffer read_buf_;  // only on the I/O thread
  std::atomic<bool> closed_{false};
};

struct Plan {
  http::dial::Route route;
  std::string target;
  DialOptions options;
};

// What a connection is made of, until BeastConn owns it. The members go
// in reverse order: the stream before the TLS context and the I/O context
// it refers to, on every way out of the dial, an exception's included.
struct Parts {
  std::unique_ptr<net::io_context> ioc;
  std::unique_ptr<ssl::context> tls;
  std::unique_ptr<WsStream> ws;
};

// The reply to the upgrade.
struct Reply {
  int status = 0;
  int version = 0;
  std::string reason;
  http::Headers headers;
  std::string body;  // a refusal's
};

class ReplyParser : public http::detail::ReplyParser {
 public:
  std::string body;

 private:
  void Put(beast::string_view b) override { body.append(b.data(), b.size()); }
};

// The opening steps as a chain of completion handlers on the dial's
// thread: the way to the server (shared with the HTTP client), then the
// upgrade. done gets an error code, or an error for failures that have none.
struct Opener {
  WsStream& ws;
  http::dial::Resolver& resolver;
  const Plan& plan;
  Reply& res;
  std::function<void(beast::error_code, errors::Error)> done;

  Opener(WsStream& w, http::dial::Resolver& r, const Plan& p, Reply& reply)
      : ws(w), resolver(r), plan(p), res(reply) {}

  void Start() {
    http::dial::AsyncOpen(resolver, ws.next_layer().tcp(), plan.route, [this](errors::Error err) {
      if (err) return done({}, err);
      Secure();
    });
  }

  void Secure() {
    auto* tls = ws.next_layer().tls();
    if (!tls) return Upgrade();
    http::dial::AsyncSecure(*tls, plan.route, [this](errors::Error err) {
      if (err) return done({}, err);
      Upgrade();
    });
  }

  void Upgrade() {
    auto key = NewKey();
    if (!key.ok()) return done({}, key.error());
    key_ = *key;
    // Only the caller's fields beside the protocol's own, and the program's
    // User-Agent unless the caller has one; values go as they are (a token
    // left empty still sends "Bearer ").
    const http::Headers& extra = plan.options.headers;
    request_ = "GET " + plan.target + " HTTP/1.1\r\nHost: " + plan.route.url.host +
               "\r\nUpgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Key: " + key_ +
               "\r\nSec-WebSocket-Version: 13\r\n";
    if (!extra.Has("User-Agent")) request_ += "User-Agent: " + http::UserAgent() + "\r\n";
    for (const auto& [k, v] : extra.fields()) {
      request_ += v.empty() ? k + ":\r\n" : k + ": " + v + "\r\n";
    }
    request_ += "\r\n";
    net::async_write(ws.next_layer(), net::buffer(request_), [this](beast::error_code ec, size_t) {
      if (ec) return done(ec, {});
      ReadReply();
    });
  }

  void ReadReply() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(http::detail::kHeaderLimit));
    bhttp::async_read(ws.next_layer(), buf_, *parser_, [this](beast::error_code ec, size_t) {
      if (parser_->field_too_large) return done({}, http::detail::FieldTooLargeError());
      if (ec) return done(ec, {});
      res = Reply{parser_->status, parser_->version, std::move(parser_->reason),
                  std::move(parser_->headers), std::move(parser_->body)};
      if (auto refused = Check(res); refused) return done(refused, {});
      // The stream is put in order by Beast's handshake, against a
      // stand-in that answers it; the bytes after the reply are the first
      // of the connection.
      ws.next_layer().StandIn(beast::buffers_to_string(buf_.data()));
      ws.read_message_max(plan.options.read_limit);
      ws.async_handshake(plan.route.url.host, plan.target,
                         [this](beast::error_code hec) { done(hec, {}); });
    });
  }

  // What the reply must say to take the upgrade, as Beast's handshake
  // checks it.
  beast::error_code Check(const Reply& r) const {
    if (r.status != 101) return websocket::error::upgrade_declined;
    if (r.version != 11) return websocket::error::bad_http_version;
    // The first of each field, as Beast's handshake reads them.
    auto tokens = [](const std::string& v) {
      return bhttp::token_list{beast::string_view(v.data(), v.size())};
    };
    if (!r.headers.Has("Connection")) return websocket::error::no_connection;
    if (!tokens(r.headers.Get("Connection")).exists("upgrade")) {
      return websocket::error::no_connection_upgrade;
    }
    if (!r.headers.Has("Upgrade")) return websocket::error::no_upgrade;
    if (!tokens(r.headers.Get("Upgrade")).exists("websocket")) {
      return websocket::error::no_upgrade_websocket;
    }
    if (!r.headers.Has("Sec-WebSocket-Accept")) return websocket::error::no_sec_accept;
    if (r.headers.Get("Sec-WebSocket-Accept") != AcceptFor(key_)) {
      return websocket::error::bad_sec_accept;
    }
    return {};
  }

  std::string key_, request_;
  beast::flat_buffer buf_;
  // The header block of the reply may be as large as any reply's.
  std::optional<ReplyParser> parser_;
};

// A failure of the upgrade's exchange in words; the connection's end
// before a whole reply says so.
errors::Error HandshakeError(const beast::error_code& ec) {
  if (!ec) return errors::New("websocket: dial did not finish");
  if (ec == bhttp::error::end_of_stream || ec == net::error::eof ||
      ec == net::error::connection_reset) {
    return errors::New("websocket: server closed the connection without a reply to the upgrade");
  }
  if (ec == bhttp::error::partial_message || ec == ssl::error::stream_truncated) {
    return errors::New("websocket: unexpected EOF in the reply to the upgrade");
  }
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category()) {
    return errors::New("websocket: malformed HTTP response: " + ec.message());
  }
  return FromCode(ec);
}

// parts keeps the connection's pieces on every way out but success, where
// they go to the connection.
DialResult DialWith(const context::Context& ctx, const Plan& plan, Parts& parts) {
  const std::unique_ptr<net::io_context>& ioc = parts.ioc;
  const std::unique_ptr<WsStream>& ws = parts.ws;
  DialResult result;
  Reply res;
  http::dial::Resolver resolver(*ioc);
  net::steady_timer timer(*ioc);
  std::atomic<bool> timed_out{false};
  auto abort = [&] {
    // A lookup given up never calls back: the timer goes too, so the
    // context's run ends.
    resolver.Cancel();
    timer.cancel();
    beast::error_code ignored;
    ws->next_layer().tcp().socket().close(ignored);
  };
  timer.expires_after(plan.options.handshake_timeout);
  timer.async_wait([&](beast::error_code ec) {
    if (ec) return;
    timed_out = true;
    abort();
  });
  // The context may end on any thread; the abort runs on the dial's thread
  // and only while the dial is still going.
  struct Control {
    std::mutex mu;
    net::io_context* ioc = nullptr;
    std::atomic<bool> dialing{true};
  };
  auto control = std::make_shared<Control>();
  control->ioc = ioc.get();
  auto reg = ctx.OnDone([control, &abort] {
    std::lock_guard lock(control->mu);
    if (!control->dialing) return;
    net::post(*control->ioc, [control, &abort] {
      if (control->dialing) abort();
    });
  });

  beast::error_code failure;
  errors::Error failure_err;
  bool finished = false;
  Opener opener(*ws, resolver, plan, res);
  opener.done = [&](beast::error_code ec, errors::Error err) {
    failure = ec;
    failure_err = std::move(err);
    finished = true;
    control->dialing = false;
    timer.cancel();
  };
  opener.Start();
  // A handler that throws (Beast and Asio do, from inside an operation)
  // takes its operation with it; the rest are given up and run to their
  // end, so that nothing is left that refers to this frame.
  errors::Error thrown;
  for (bool ran = false; !ran;) {
    try {
      ioc->run();
      ran = true;
    } catch (const std::exception& e) {
      if (!thrown) thrown = errors::New(std::string("websocket: ") + e.what());
      abort();
    }
  }
  {
    std::lock_guard lock(control->mu);
    control->dialing = false;
  }
  reg = {};
  ioc->restart();

  // The handshake hands back a response whatever happened; it is the
  // server's only when one was read: the handshake succeeded, or failed on
  // what the reply said.
  const bool replied = finished && !thrown && !failure_err &&
                       (!failure || failure == websocket::condition::handshake_failed);
  if (replied) {
    HandshakeResponse hr;
    hr.status_code = res.status;
    hr.status = std::to_string(hr.status_code);
    if (!res.reason.empty()) hr.status += " " + res.reason;
    hr.headers = std::move(res.headers);
    hr.body = std::move(res.body);
    result.response = std::move(hr);
  }
  if (!finished || failure || failure_err || thrown) {
    if (auto err = ctx.Err()) {
      result.err = err;
    } else if (thrown) {
      result.err = thrown;
    } else if (timed_out) {
      result.err = errors::New("websocket: opening handshake timed out");
    } else if (result.response && result.response->status_code != 101) {
      result.err = errors::Error::Make<BadHandshakeError>(*result.response);
    } else if (failure_err) {
      result.err = errors::New("websocket: " + failure_err.message());
    } else {
      result.err = HandshakeError(failure);
    }
    return result;
  }
  ws->next_layer().tcp().expires_never();
  // A keystroke is a small message after another small one (a multiplexer
  // sends a frame's header and body apart); waiting to coalesce them would
  // hold each back for the peer's delayed acknowledgement.
  beast::error_code nodelay_ec;
  ws->next_layer().tcp().socket().set_option(tcp::no_delay(true), nodelay_ec);
  auto conn = std::make_shared<BeastConn>(std::move(parts.ioc), std::move(parts.tls),
                                          std::move(parts.ws), plan.options.close_timeout);
  if (auto err = conn->Start()) {
    result.err = err;
    return result;
  }
  result.conn = std::move(conn);
  return result;
}

}  // namespace

DialResult Dial(const context::Context& ctx, const std::string& url, const DialOptions& options) {
  DialResult bad;
  auto parsed = detail::CheckDial(ctx, url, options);
  if (!parsed.ok()) {
    bad.err = parsed.error();
    return bad;
  }
  Plan plan;
  plan.options = options;
  auto route = http::dial::Plan(*parsed);
  if (!route.ok()) {
    bad.err = errors::New("websocket: " + route.error().message());
    return bad;
  }
  plan.route = std::move(*route);
  plan.target = plan.route.url.RequestURI();

  try {
    Parts parts;
    parts.ioc = std::make_unique<net::io_context>(1);
    if (!plan.route.secure) {
      parts.ws = std::make_unique<WsStream>(std::make_unique<PlainLayer>(*parts.ioc));
      return DialWith(ctx, plan, parts);
    }
    auto tls = http::dial::TlsContext(options.ca_file);
    if (!tls.ok()) {
      bad.err = errors::New("websocket: " + tls.error().message());
      return bad;
    }
    parts.tls = std::move(*tls);
    parts.ws = std::make_unique<WsStream>(std::make_unique<TlsLayer>(*parts.ioc, *parts.tls));
    return DialWith(ctx, plan, parts);
  } catch (const std::exception& e) {
    bad.err = errors::New(std::string("websocket: ") + e.what());
    return bad;
  }
}

}  // namespace ws
