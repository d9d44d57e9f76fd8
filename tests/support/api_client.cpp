/*
 * Builds API clients for a server URL, taking only its scheme and host over into the default
 * transport configuration.
 */
#include "tests/support/api_client.h"

#include <stdexcept>

#include "platform/urls/urls.h"

namespace testsupport {

ostrel::client::TransportConfig ServerAt(const std::string& url) {
  auto u = urls::Parse(url);
  if (!u.ok()) throw std::invalid_argument("no client for " + url + ": " + u.error().message());
  auto cfg = ostrel::client::DefaultTransportConfig();
  cfg.WithHost(u->host).WithSchemes({u->scheme});
  return cfg;
}

ostrel::client::CorvalenService ClientFor(const std::string& url, io::Writer& dump_out) {
  auto cfg = ServerAt(url);
  return ostrel::client::NewHTTPClientWithConfig(&cfg, dump_out);
}

ostrel::client::CorvalenService ClientFor(const std::string& url) {
  // Static, so that it outlives every client returned here, as the other overload requires of its
  // writer.
  static io::DiscardWriter discard;
  return ClientFor(url, discard);
}

}  // namespace testsupport
