// Proxy choice from the environment, shared by the HTTP and websocket
// clients: HTTPS_PROXY/https_proxy for https and wss, HTTP_PROXY/http_proxy
// for http and ws, NO_PROXY/no_proxy for exceptions. Loopback hosts are never
// proxied.
#pragma once

#include <optional>
#include <string>

#include "platform/errors/result.h"
#include "platform/urls/urls.h"

namespace http {

struct ProxyEnv {
  std::string http_proxy, https_proxy, no_proxy;
  static ProxyEnv FromEnvironment();
};

// The proxy URL for a request to target ("http", "https", "ws" or "wss"
// URL), or nothing for a direct connection. A proxy given without a scheme
// is taken as http://; an unparsable one is an error.
errors::Result<std::optional<urls::URL>> ProxyFor(const urls::URL& target, const ProxyEnv& env);

bool IsLoopbackHost(const std::string& hostname);

}  // namespace http
