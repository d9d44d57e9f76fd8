// A connection of the Boost.Beast HTTP client with the I/O context it runs
// on, so that it can rest in the pool between exchanges and go on under
// another thread. Only client_beast.cpp includes this header.
#pragma once

#include <memory>
#include <string>

#include "platform/errors/result.h"
#include "platform/http/dial_beast.h"
#include "platform/http/pool.h"

namespace http::detail {

struct Conn : Idle {
  // Declared first, destroyed last: everything below refers to it.
  dial::net::io_context ioc{1};
  // Shared by the connections that trust the same authorities.
  std::shared_ptr<dial::net::ssl::context> tls_ctx;
  dial::Resolver resolver{ioc};
  std::unique_ptr<dial::TcpStream> plain;
  std::unique_ptr<dial::TlsStream> tls;
  std::string key;  // the pool's

  ~Conn() override;
  bool Usable() override;
  dial::TcpStream& Lowest() { return tls ? dial::beast::get_lowest_layer(*tls) : *plain; }
};

// Everything a connection for route differs by: scheme, host, port, the
// proxy and the way through it, and for TLS the authorities trusted (the
// bundle ca_file names, as ClientOptions, in its present state).
std::string PoolKey(const dial::Route& route, const std::string& ca_file);

// A connection still to be opened for route, under key. With TLS it
// resumes the session the last connection under key kept, if any.
errors::Result<std::unique_ptr<Conn>> NewConn(const dial::Route& route, const std::string& ca_file,
                                              const std::string& key);

// Keeps the TLS session of conn for the next connection under its key.
void KeepSession(Conn& conn);

}  // namespace http::detail
