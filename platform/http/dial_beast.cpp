/*
 * Gets from a URL to an open stream: the route, the lookup, the TCP connection, the way through a
 * proxy and the TLS handshake. Plan works out the Route, and AsyncOpen gives it to an Opener,
 * whose steps start one another from their handlers until done gets an error or none. AsyncSecure
 * comes after that, because a handshake needs the tunnel to be finished. The steps run on the
 * stream's I/O context, except that a name lookup blocks a detached thread, which posts its result
 * back through a state shared under a mutex. CloseTls and CloseTcp end a connection without
 * waiting for the peer.
 */
#include "platform/http/dial_beast.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/http/backend.h"
#include "platform/http/http.h"
#include "platform/http/ip.h"
#include "platform/http/limits.h"
#include "platform/http/proxy.h"
#include "platform/os/os.h"
#include "platform/task/task.h"

namespace http::dial {
namespace {

// The steps of AsyncOpen, kept alive by the handlers that hold them.
struct Opener : std::enable_shared_from_this<Opener> {
  // These three are references: the caller keeps them alive until done has run or the handlers are
  // dropped.
  Resolver& resolver;
  TcpStream& stream;
  const Route& route;
  // Called at most once; cancelling the lookup drops it uncalled.
  Done done;
  // The first hop, which is the proxy when there is one; where is its printable form, with
  // brackets around an IPv6 address.
  std::string host, port, where;
  // Members because an asynchronous operation uses its buffer after the function that started it
  // has returned.
  std::string tunnel_request, reply;

  Opener(Resolver& r, TcpStream& s, const Route& rt, Done d)
      : resolver(r), stream(s), route(rt), done(std::move(d)) {}

  void Start() {
    host = route.proxy ? route.proxy->Hostname() : route.hostname;
    port = route.proxy ? route.proxy->Port() : route.port;
    // Only a proxy's port can be empty here, since Plan fills in the route's own.
    if (route.proxy && port.empty()) port = route.proxy->scheme == "socks5" ? "1080" : "80";
    where = host.find(':') == std::string::npos ? host + ":" + port : "[" + host + "]:" + port;
    // After AsyncOpen returns, this handler alone keeps the Opener alive, so dropping it frees the
    // Opener.
    resolver.AsyncResolve(
        host, port, [self = shared_from_this()](errors::Error err, std::vector<tcp::endpoint> r) {
          if (err) return self->Failed(errors::New("lookup " + self->host + ": " + err.message()));
          self->Connect(r);
        });
  }

  // A failure on the way to a proxy says so, and which proxy (never its
  // credentials).
  void Failed(errors::Error err) {
    if (route.proxy) err = errors::New("proxy " + where + ": " + err.message());
    done(std::move(err));
  }

  void Connect(const std::vector<tcp::endpoint>& r) {
    // The endpoints are tried in turn until one accepts, so one dead address does not fail a host
    // that has others.
    stream.async_connect(r, [self = shared_from_this()](beast::error_code ec, tcp::endpoint) {
      if (ec) return self->Failed(errors::New("dial tcp " + self->where + ": " + ec.message()));
      self->KeepAlive();
      // Asked before tunnel, which Plan also sets for socks5; the other way round, a SOCKS proxy
      // would be sent a CONNECT.
      if (self->route.proxy && self->route.proxy->scheme == "socks5") return self->Socks();
      if (self->route.tunnel) return self->Tunnel();
      self->done({});
    });
  }

  // Probes after a minute of silence find a peer that went away without a
  // word, as on a long-held streamed body.
  void KeepAlive() {
    // Without these options the connection still works, so a system that refuses them does not
    // fail it.
    beast::error_code ignored;
    auto& socket = stream.socket();
    socket.set_option(tcp::socket::keep_alive(true), ignored);
    // In seconds: the first probe goes after 60 idle seconds, and the next setting spaces further
    // ones 60 apart.
    socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ignored);
    socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(60), ignored);
  }

  void Tunnel() {
    tunnel_request = "CONNECT " + route.authority + " HTTP/1.1\r\nHost: " + route.authority +
                     "\r\nUser-Agent: " + UserAgent() + "\r\n";
    std::string auth = detail::ProxyAuthorization(*route.proxy);
    if (!auth.empty()) tunnel_request += "Proxy-Authorization: " + auth + "\r\n";
    tunnel_request += "\r\n";
    net::async_write(stream, net::buffer(tunnel_request),
                     [self = shared_from_this()](beast::error_code ec, size_t n) {
                       if (ec) return self->Failed(errors::New("write: " + ec.message()));
                       if (n != self->tunnel_request.size()) {
                         return self->Failed(errors::New("write: short write"));
                       }
                       self->ReadReply();
                     });
  }

  void ReadReply() {
    // A tunnel's answer has no body, and the proxy says nothing more until
    // the client speaks. Its head may be as large as any reply's.
    net::async_read_until(
        stream, net::dynamic_buffer(reply, detail::kHeaderLimit), "\r\n\r\n",
        [self = shared_from_this()](beast::error_code ec, size_t) {
          // This is what read_until gives when reply reaches its limit without the blank line that
          // ends a head.
          if (ec == net::error::not_found) {
            return self->Failed(errors::New("response headers too large (over 1 MiB)"));
          }
          if (ec) return self->Failed(errors::New("read: " + ec.message()));
          self->Check();
        });
  }

  // SOCKS5 (RFC 1928), with user name and password (RFC 1929) when the
  // proxy URL has them. The proxy looks up the name.
  std::string user, pass;
  // Each read overwrites got, so a step takes what it needs from it before asking for more. In the
  // same way out must stay unchanged until its write has ended.
  std::vector<uint8_t> out, got;

  void SocksFail(const std::string& why) {
    // Not through Failed, which would name the proxy a second time.
    done(errors::New("socks5 proxy " + where + ": " + why));
  }

  // Writes out, then reads n bytes into got and goes on with next.
  template <class Next>
  void Exchange(size_t n, Next next) {
    net::async_write(stream, net::buffer(out),
                     [self = shared_from_this(), n, next](beast::error_code ec, size_t wrote) {
                       if (ec) return self->SocksFail(ec.message());
                       if (wrote != self->out.size()) return self->SocksFail("short write");
                       self->Expect(n, next);
                     });
  }
  template <class Next>
  void Expect(size_t n, Next next) {
    got.assign(n, 0);
    // Completes only when got is full or on an error, so next sees exactly n bytes.
    net::async_read(stream, net::buffer(got),
                    [self = shared_from_this(), next](beast::error_code ec, size_t) {
                      if (ec) return self->SocksFail(ec.message());
                      // self holds the Opener through the call, so a step can work with a plain
                      // reference and start the next operation, which takes its own hold.
                      next(*self);
                    });
  }

  void Socks() {
    if (!route.proxy->userinfo.empty()) {
      const std::string& ui = route.proxy->userinfo;
      size_t colon = ui.find(':');
      // Split first and unescaped afterwards, so that an escaped colon in the user name does not
      // end it.
      auto u = urls::PathUnescape(ui.substr(0, colon));
      auto p = urls::PathUnescape(colon == std::string::npos ? "" : ui.substr(colon + 1));
      user = u.ok() ? *u : ui.substr(0, colon);
      pass = p.ok() ? *p : "";
      // Each length goes out in a single byte, so 255 is the most it can state.
      if (user.size() > 255 || pass.size() > 255) return SocksFail("credentials too long");
      // Version 5 and two methods on offer: 0 for no authentication, 2 for user name and password.
      // Without credentials only 0 is offered.
      out = {5, 2, 0, 2};
    } else {
      out = {5, 1, 0};
    }
    Exchange(2, [](Opener& o) {
      if (o.got[0] != 5) return o.SocksFail("not a SOCKS5 server");
      // A proxy may pick no authentication even when credentials were offered, and the login is
      // then skipped. If it picks 2 though we have no user name, the next test refuses it.
      if (o.got[1] == 2 && !o.user.empty()) return o.SocksLogin();
      if (o.got[1] != 0) return o.SocksFail("no acceptable authentication method");
      o.SocksConnect();
    });
  }

  void SocksLogin() {
    // The leading 1 is the login's own version, not that of SOCKS. The sizes fit their bytes
    // because Socks has checked them.
    out = {1, static_cast<uint8_t>(user.size())};
    out.insert(out.end(), user.begin(), user.end());
    out.push_back(static_cast<uint8_t>(pass.size()));
    out.insert(out.end(), pass.begin(), pass.end());
    Exchange(2, [](Opener& o) {
      if (o.got[1] != 0) return o.SocksFail("authentication failed");
      o.SocksConnect();
    });
  }

  void SocksConnect() {
    out = {5, 1, 0};
    unsigned char ip[16];
    int family = 0;
    // An address literal goes as raw bytes, 4 or 16 by family; a name goes with its length in
    // front.
    if (ParseIP(route.hostname, ip, &family)) {
      out.push_back(family == 4 ? 1 : 4);
      out.insert(out.end(), ip, ip + (family == 4 ? 4 : 16));
    } else {
      if (route.hostname.size() > 255) return SocksFail("host name too long");
      out.push_back(3);
      out.push_back(static_cast<uint8_t>(route.hostname.size()));
      out.insert(out.end(), route.hostname.begin(), route.hostname.end());
    }
    int port = std::atoi(route.port.c_str());
    // High byte first: port 443 goes out as 1, 187.
    out.push_back(static_cast<uint8_t>(port >> 8));
    out.push_back(static_cast<uint8_t>(port & 0xff));
    // The reply: version, status, reserved, address type, then the bound
    // address, whose length the type gives.
    Exchange(5, [](Opener& o) {
      // Indexed by the reply code. Code 0 is success, so its entry is unused, and the test against
      // 9 below keeps larger codes out of the table.
      static const char* const kWhy[] = {"",
                                         "general failure",
                                         "connection not allowed by ruleset",
                                         "network unreachable",
                                         "host unreachable",
                                         "connection refused",
                                         "TTL expired",
                                         "command not supported",
                                         "address type not supported"};
      if (o.got[0] != 5) return o.SocksFail("not a SOCKS5 server");
      if (o.got[1] != 0) {
        return o.SocksFail(o.got[1] < 9 ? std::string("connect failed: ") + kWhy[o.got[1]]
                                        : "connect failed");
      }
      // The fifth byte, already read, is the address's first or a name's length. With the two port
      // bytes, IPv4 leaves 3 + 2 = 5 to read, IPv6 15 + 2 = 17, and a name of 9 bytes 9 + 2 = 11.
      size_t rest = 0;
      switch (o.got[3]) {
        case 1:
          rest = 4 - 1 + 2;
          break;
        case 4:
          rest = 16 - 1 + 2;
          break;
        case 3:
          rest = size_t{o.got[4]} + 2;
          break;
        default:
          return o.SocksFail("malformed reply");
      }
      // The bound address is of no use here but must be off the stream, or it would be taken for
      // the start of the server's bytes.
      o.Expect(rest, [](Opener& o2) { o2.done({}); });
    });
  }

  void Check() {
    std::string_view head(reply);
    // read_until may leave bytes beyond the blank line in reply; the head is cut off before it, so
    // its last field has no line end.
    head = head.substr(0, head.find("\r\n\r\n"));
    std::string_view line = head.substr(0, head.find("\r\n"));
    // Each field within the limit of every reply's, as the HTTP client's
    // parser holds them.
    for (size_t at = line.size(); at + 2 <= head.size();) {
      // at stands on the line end before the field. For a status line of 15 bytes followed by "A:
      // b", the field starts at 17 and ends at 21, the size of the head, which ends the loop.
      at += 2;
      size_t eol = std::min(head.find("\r\n", at), head.size());
      std::string_view field = head.substr(at, eol - at);
      size_t colon = std::min(field.find(':'), field.size());
      // A line without a colon counts as all name; the clamp keeps substr from starting past the
      // end, which would throw.
      std::string_view value = field.substr(std::min(colon + 1, field.size()));
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
      }
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      if (detail::FieldTooLarge(field.substr(0, colon), value)) {
        return Failed(detail::FieldTooLargeError());
      }
      at = eol;
    }
    // What follows the first space is the code with its reason, such as "200 OK"; under three
    // bytes it cannot hold a code.
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    if (!line.starts_with("HTTP/1.") || rest.size() < 3) {
      return Failed(errors::New("malformed reply to CONNECT"));
    }
    if (!rest.starts_with("200")) {
      // The proxy was reached and gave an answer, so its status is the message, without the prefix
      // Failed adds.
      return done(errors::New("proxy refused the tunnel: " + std::string(rest)));
    }
    done({});
  }
};

}  // namespace

errors::Result<Route> Plan(const urls::URL& url) {
  if (auto err = detail::CheckHost(url.host)) return err;
  Route r;
  r.url = url;
  r.secure = url.scheme == "https" || url.scheme == "wss";
  r.hostname = url.Hostname();
  r.port = url.Port().empty() ? (r.secure ? "443" : "80") : url.Port();
  // CONNECT has to name a port, so a default one is written out: host h over https becomes h:443.
  r.authority = url.Port().empty() ? url.host + ":" + r.port : url.host;
  auto proxy = ProxyFor(url, ProxyEnv::FromEnvironment());
  if (!proxy.ok()) return proxy.error();
  // No value means a direct connection, with tunnel left as it is.
  if (proxy->has_value()) {
    const std::string& scheme = (*proxy)->scheme;
    if (scheme != "http" && scheme != "socks5") {
      return errors::New("only http:// and socks5:// proxies are supported, not " + scheme + "://");
    }
    r.proxy = **proxy;
    // Only plain http through an http proxy is forwarded request by request. SOCKS, TLS and
    // WebSocket need a pipe that carries bytes untouched.
    r.tunnel = scheme == "socks5" || r.secure || url.scheme == "ws";
  }
  return r;
}

namespace {

bool Exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The OpenSSL linked into the release has Debian's folders built in; on
// other systems the trust store is one of these bundles.
void LoadSystemBundle(net::ssl::context& tls) {
  if (Exists(X509_get_default_cert_dir()) || Exists(X509_get_default_cert_file())) return;
  static constexpr const char* kBundles[] = {
      "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu, Arch, Gentoo
      "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
      "/etc/ssl/ca-bundle.pem",              // openSUSE
      "/etc/pki/tls/cacert.pem",             // OpenELEC
      "/etc/ssl/cert.pem",                   // Alpine
  };
  // The first bundle that loads is enough; one that exists but cannot be loaded gives way to the
  // next.
  for (const char* bundle : kBundles) {
    if (!Exists(bundle)) continue;
    boost::system::error_code ec;
    tls.load_verify_file(bundle, ec);
    if (!ec) return;
  }
}

}  // namespace

errors::Result<std::unique_ptr<net::ssl::context>> TlsContext(const std::string& ca_file) {
  // The Asio calls without an error code throw, for instance on an unreadable bundle; callers get
  // a Result instead.
  try {
    auto tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
    std::string ca = ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : ca_file;
    if (ca.empty()) {
      tls->set_default_verify_paths();
      LoadSystemBundle(*tls);
    } else {
      // A named bundle stands alone: the system's authorities are not added to it.
      tls->load_verify_file(ca);
    }
    tls->set_verify_mode(net::ssl::verify_peer);
    // Whatever the system's OpenSSL configuration allows: nothing older.
    if (SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION) != 1) {
      return errors::New("tls: cannot require TLS 1.2");
    }
    return tls;
  } catch (const std::exception& e) {
    return errors::New(std::string("tls: ") + e.what());
  }
}

// Held by the resolver, the lookup's thread and the posted delivery alike, so it lasts until the
// last of them lets go. The mutex guards it between threads.
struct Resolver::State {
  std::mutex mu;
  net::io_context* ioc = nullptr;  // null once the resolver is gone
  bool cancelled = false;
  Resolver::Handler handler;
  // Keeps the context's run() waiting for the lookup.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
};

Resolver::Resolver(net::io_context& ioc) : ioc_(ioc), state_(std::make_shared<State>()) {
  state_->ioc = &ioc;
}

Resolver::~Resolver() {
  // Cancel takes the lock itself, so it has to come before the lock below. Once ioc is null, a
  // late lookup posts nothing to a context that may be gone.
  Cancel();
  std::lock_guard lock(state_->mu);
  state_->ioc = nullptr;
}

void Resolver::Cancel() {
  // Declared before the lock and so destroyed after it is released: freeing a handler can free its
  // owner, whose destructors may come back to this resolver.
  Handler dropped;
  std::lock_guard lock(state_->mu);
  state_->cancelled = true;
  dropped = std::move(state_->handler);
  state_->work.reset();
}

void Resolver::AsyncResolve(const std::string& host, const std::string& port, Handler handler) {
  auto st = state_;
  {
    std::lock_guard lock(st->mu);
    st->cancelled = false;
    st->handler = std::move(handler);
    // Set before the lookup starts; otherwise run() could find no work and return before the
    // result is posted.
    st->work.emplace(ioc_.get_executor());
  }
  // Runs the handler on the context's thread, unless given up meanwhile.
  auto deliver = [st](errors::Error err, std::vector<tcp::endpoint> eps) {
    Handler h;
    {
      std::lock_guard lock(st->mu);
      st->work.reset();
      if (st->cancelled) return;
      h = std::move(st->handler);
    }
    // Called with the lock released, since the handler may call back into the resolver, which
    // takes the same lock.
    if (h) h(std::move(err), std::move(eps));
  };
  unsigned char ip[16];
  int family = 0;
  if (ParseIP(host, ip, &family)) {
    beast::error_code ec;
    auto addr = net::ip::make_address(host, ec);
    std::vector<tcp::endpoint> eps;
    errors::Error err = ec ? errors::New(ec.message()) : errors::Error();
    if (!ec) eps.emplace_back(addr, static_cast<unsigned short>(std::atoi(port.c_str())));
    // Posted even though the answer is known, so that the handler does not run inside
    // AsyncResolve.
    net::post(ioc_, [deliver, err, eps] { deliver(err, eps); });
    return;
  }
  // The thread is detached, not joined: a lookup the transfer gave up
  // ends on its own (the resolver's own timeouts bound it) and then only
  // frees what it holds; nothing of the transfer waits for it.
  task::Task lookup;
  // Takes copies and the shared state but not the resolver itself, which may be destroyed while
  // getaddrinfo still blocks.
  errors::Error started = lookup.Start("the host lookup", [st, host, port, deliver] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type getaddrinfo would list each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res);
    std::vector<tcp::endpoint> eps;
    errors::Error err;
    if (rc != 0) {
      err = errors::New(rc == EAI_NONAME ? "no such host" : ::gai_strerror(rc));
    } else {
      for (addrinfo* a = res; a != nullptr; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        tcp::endpoint ep;
        // The family test above ensures the address fits the endpoint's storage; resize then
        // records its real length.
        std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
        ep.resize(a->ai_addrlen);
        eps.push_back(ep);
      }
      ::freeaddrinfo(res);
      if (eps.empty()) err = errors::New("no such host");
    }
    // Held across the post, so the resolver's destructor cannot finish, and the context go away,
    // between the test and the use. The post does not run deliver here, so deliver's own locking
    // cannot deadlock.
    std::lock_guard lock(st->mu);
    if (st->ioc != nullptr) net::post(*st->ioc, [deliver, err, eps] { deliver(err, eps); });
  });
  if (started) {
    // No thread is running in this case, so the error takes the lookup's place and also releases
    // the work guard.
    net::post(ioc_, [deliver, started] { deliver(started, {}); });
    return;
  }
  lookup.Detach();
}

void AsyncOpen(Resolver& resolver, TcpStream& stream, const Route& route, Done done) {
  // Nothing here keeps the Opener; the handlers its steps install do.
  std::make_shared<Opener>(resolver, stream, route, std::move(done))->Start();
}

namespace {

// The handshake failed on the version: the server spoke or asked only for
// one below the minimum.
bool OldProtocolOnly(const beast::error_code& ec) {
  // Reason codes have meaning only among OpenSSL's errors; the same number in another category is
  // something else.
  if (ec.category() != net::error::get_ssl_category()) return false;
  switch (ERR_GET_REASON(static_cast<unsigned long>(ec.value()))) {
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_WRONG_SSL_VERSION:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
      return true;
    default:
      return false;
  }
}

}  // namespace

void AsyncSecure(TlsStream& stream, const Route& route, Done done) {
  SSL* s = stream.native_handle();
  unsigned char ip[16];
  int family = 0;
  X509_VERIFY_PARAM* param = SSL_get0_param(s);
  // Set before the handshake, which does the checking. An address is compared with the
  // certificate's IP entries and sends no server name, since that extension carries host names
  // only.
  if (ParseIP(route.hostname, ip, &family)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, route.hostname.c_str());
  } else {
    SSL_set_tlsext_host_name(s, route.hostname.c_str());
    // A wildcard must then be a whole label: *.example can match, w*.example cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    X509_VERIFY_PARAM_set1_host(param, route.hostname.c_str(), 0);
  }
  stream.set_verify_mode(net::ssl::verify_peer);
  stream.async_handshake(
      net::ssl::stream_base::client, [&stream, done = std::move(done)](beast::error_code ec) {
        if (!ec) return done({});
        // Asked first, because a refused certificate also ends the handshake with a general error
        // that does not say what was wrong with it.
        long verify = SSL_get_verify_result(stream.native_handle());
        if (verify != X509_V_OK) {
          return done(errors::New(std::string("tls: certificate verify failed: ") +
                                  X509_verify_cert_error_string(verify)));
        }
        if (OldProtocolOnly(ec)) {
          return done(errors::New(
              "tls: the server offers no TLS version of 1.2 or later (older ones are refused)"));
        }
        done(errors::New("tls: " + ec.message()));
      });
}

void CloseTls(net::io_context& ioc, TlsStream& stream) {
  auto& socket = beast::get_lowest_layer(stream).socket();
  if (socket.is_open()) {
    // The alert goes out at once; the wait for the peer's ends with the
    // socket below.
    stream.async_shutdown([](beast::error_code) {});
    // A context that has run out of work is stopped, and poll would do nothing until it is
    // restarted.
    if (ioc.stopped()) ioc.restart();
    // Called from destructors: a handler that throws only ends the alert.
    try {
      // Runs what is ready and does not wait, so a silent peer cannot hold up the destructor.
      ioc.poll();
    } catch (const std::exception&) {
    }
  }
  CloseTcp(beast::get_lowest_layer(stream));
}

void CloseTcp(TcpStream& stream) {
  beast::error_code ignored;
  auto& socket = stream.socket();
  // Makes a second close harmless, and a stream that was never connected needs nothing.
  if (!socket.is_open()) return;
  // The peer may already be gone, so errors here change nothing; the socket is closed either way.
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace http::dial
