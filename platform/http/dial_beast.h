// The way to a server, shared by the HTTP client and the websocket client
// on Boost.Beast: name lookup and TCP connect, the tunnel through a proxy
// (CONNECT to an http:// proxy, or SOCKS5), and TLS with the certificate
// and host-name checks. Only
// the Beast back-ends include this header; each drives the I/O context and
// its own limits itself.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/urls/urls.h"

namespace http::dial {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using TcpStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// Where a connection goes.
struct Route {
  urls::URL url;                   // http, https, ws or wss
  bool secure = false;             // https or wss
  std::string hostname;            // checked against the certificate, sent as SNI
  std::string port;                // the URL's, or the scheme's default
  std::string authority;           // host:port, as a tunnel asks for it
  std::optional<urls::URL> proxy;  // an http:// or socks5:// proxy
  // Through the proxy by CONNECT or SOCKS5; without it a plain request
  // goes to the http:// proxy in absolute form.
  bool tunnel = false;
};

// The route to url, with the proxy the environment names for it. Only
// http:// and socks5:// proxies are supported.
errors::Result<Route> Plan(const urls::URL& url);

// A client TLS context that checks peers against ca_file, else
// $SSL_CERT_FILE when set, else the system's trust store.
errors::Result<std::unique_ptr<net::ssl::context>> TlsContext(const std::string& ca_file);

// done gets an empty error on success; it runs on the I/O context's thread.
using Done = std::function<void(errors::Error)>;

// Name lookup that a transfer can give up at its deadline or on cancel:
// getaddrinfo cannot be interrupted, so it runs on a thread of its own
// that the transfer never waits for. An IP address needs no lookup.
class Resolver {
 public:
  using Handler = std::function<void(errors::Error, std::vector<tcp::endpoint>)>;

  explicit Resolver(net::io_context& ioc);
  ~Resolver();
  Resolver(const Resolver&) = delete;
  Resolver& operator=(const Resolver&) = delete;

  // handler runs on the I/O context's thread, unless cancelled first.
  void AsyncResolve(const std::string& host, const std::string& port, Handler handler);
  // Gives up the lookup in flight: its handler never runs, and the I/O
  // context no longer waits for it. Not concurrent with the context running.
  void Cancel();

  struct State;

 private:
  net::io_context& ioc_;
  std::shared_ptr<State> state_;
};

// Looks up and connects to the proxy or the server, then opens the tunnel
// when the route has one. Cancelled by closing the stream's socket (and
// cancelling the resolver).
void AsyncOpen(Resolver& resolver, TcpStream& stream, const Route& route, Done done);

// The TLS handshake over an opened stream, with SNI and the host name (or
// IP address) checked against the certificate.
void AsyncSecure(TlsStream& stream, const Route& route, Done done);

// Sends TLS close_notify without waiting for the peer's, then closes the
// TCP connection; the I/O context is polled, never run to completion.
void CloseTls(net::io_context& ioc, TlsStream& stream);
void CloseTcp(TcpStream& stream);

}  // namespace http::dial
