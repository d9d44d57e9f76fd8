#include "platform/http/dial_beast.h"

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include "platform/http/ip.h"
#include "platform/http/proxy.h"
#include "platform/os/os.h"

namespace http::dial {
namespace {

std::string Base64(const std::string& in) {
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The steps of AsyncOpen, kept alive by the handlers that hold them.
struct Opener : std::enable_shared_from_this<Opener> {
  tcp::resolver& resolver;
  TcpStream& stream;
  const Route& route;
  Done done;
  std::string host, port;
  std::string tunnel_request, reply;

  Opener(tcp::resolver& r, TcpStream& s, const Route& rt, Done d)
      : resolver(r), stream(s), route(rt), done(std::move(d)) {}

  void Start() {
    host = route.proxy ? route.proxy->Hostname() : route.hostname;
    port = route.proxy ? route.proxy->Port() : route.port;
    if (route.proxy && port.empty()) port = route.proxy->scheme == "https" ? "443" : "80";
    resolver.async_resolve(
        host, port,
        [self = shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
          if (ec) return self->done(errors::New(self->Lookup(ec)));
          self->Connect(r);
        });
  }

  std::string Lookup(const beast::error_code& ec) const {
    return "lookup " + host + ": " + ec.message();
  }

  void Connect(const tcp::resolver::results_type& r) {
    stream.async_connect(r, [self = shared_from_this()](beast::error_code ec, tcp::endpoint) {
      if (ec) {
        std::string where = self->host.find(':') == std::string::npos
                                ? self->host + ":" + self->port
                                : "[" + self->host + "]:" + self->port;
        return self->done(errors::New("dial tcp " + where + ": " + ec.message()));
      }
      if (self->route.tunnel) return self->Tunnel();
      self->done({});
    });
  }

  void Tunnel() {
    tunnel_request =
        "CONNECT " + route.authority + " HTTP/1.1\r\nHost: " + route.authority + "\r\n";
    std::string auth = ProxyAuthorization(*route.proxy);
    if (!auth.empty()) tunnel_request += "Proxy-Authorization: " + auth + "\r\n";
    tunnel_request += "\r\n";
    net::async_write(stream, net::buffer(tunnel_request),
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->done(errors::New("proxy: " + ec.message()));
                       self->ReadReply();
                     });
  }

  void ReadReply() {
    // A tunnel's answer has no body, and the proxy says nothing more until
    // the client speaks.
    net::async_read_until(stream, net::dynamic_buffer(reply, 64 << 10), "\r\n\r\n",
                          [self = shared_from_this()](beast::error_code ec, size_t) {
                            if (ec) return self->done(errors::New("proxy: " + ec.message()));
                            self->Check();
                          });
  }

  void Check() {
    std::string_view line(reply);
    line = line.substr(0, line.find("\r\n"));
    size_t sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : line.substr(sp + 1);
    if (!line.starts_with("HTTP/1.") || rest.size() < 3) {
      return done(errors::New("proxy: malformed reply to CONNECT"));
    }
    if (!rest.starts_with("200")) {
      return done(errors::New("proxy refused the tunnel: " + std::string(rest)));
    }
    done({});
  }
};

}  // namespace

errors::Result<Route> Plan(const urls::URL& url) {
  Route r;
  r.url = url;
  r.secure = url.scheme == "https" || url.scheme == "wss";
  r.hostname = url.Hostname();
  r.port = url.Port().empty() ? (r.secure ? "443" : "80") : url.Port();
  r.authority = url.Port().empty() ? url.host + ":" + r.port : url.host;
  auto proxy = ProxyFor(url, ProxyEnv::FromEnvironment());
  if (!proxy.ok()) return proxy.error();
  if (proxy->has_value()) {
    if ((*proxy)->scheme != "http") {
      return errors::New("only http:// proxies are supported, not " + (*proxy)->scheme + "://");
    }
    r.proxy = **proxy;
    r.tunnel = r.secure || url.scheme == "ws";
  }
  return r;
}

errors::Result<std::unique_ptr<net::ssl::context>> TlsContext(const std::string& ca_file) {
  try {
    auto tls = std::make_unique<net::ssl::context>(net::ssl::context::tls_client);
    std::string ca = ca_file.empty() ? os::Getenv("SSL_CERT_FILE") : ca_file;
    if (ca.empty()) {
      tls->set_default_verify_paths();
    } else {
      tls->load_verify_file(ca);
    }
    tls->set_verify_mode(net::ssl::verify_peer);
    return tls;
  } catch (const std::exception& e) {
    return errors::New(std::string("tls: ") + e.what());
  }
}

std::string ProxyAuthorization(const urls::URL& proxy) {
  if (proxy.userinfo.empty()) return "";
  auto creds = urls::PathUnescape(proxy.userinfo);
  return "Basic " + Base64(creds.ok() ? *creds : proxy.userinfo);
}

void AsyncOpen(tcp::resolver& resolver, TcpStream& stream, const Route& route, Done done) {
  std::make_shared<Opener>(resolver, stream, route, std::move(done))->Start();
}

void AsyncSecure(TlsStream& stream, const Route& route, Done done) {
  SSL* s = stream.native_handle();
  unsigned char ip[16];
  int family = 0;
  X509_VERIFY_PARAM* param = SSL_get0_param(s);
  if (ParseIP(route.hostname, ip, &family)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, route.hostname.c_str());
  } else {
    SSL_set_tlsext_host_name(s, route.hostname.c_str());
    X509_VERIFY_PARAM_set1_host(param, route.hostname.c_str(), 0);
  }
  stream.set_verify_mode(net::ssl::verify_peer);
  stream.async_handshake(
      net::ssl::stream_base::client, [&stream, done = std::move(done)](beast::error_code ec) {
        if (!ec) return done({});
        long verify = SSL_get_verify_result(stream.native_handle());
        if (verify != X509_V_OK) {
          return done(errors::New(std::string("tls: certificate verify failed: ") +
                                  X509_verify_cert_error_string(verify)));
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
    if (ioc.stopped()) ioc.restart();
    ioc.poll();
  }
  CloseTcp(beast::get_lowest_layer(stream));
}

void CloseTcp(TcpStream& stream) {
  beast::error_code ignored;
  auto& socket = stream.socket();
  if (!socket.is_open()) return;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

}  // namespace http::dial
