// What the back-ends share beside the limits (limits.h): the checks of a
// host and of a reply's codings, and the proxy's credentials.
#pragma once

#include <string>

#include "platform/errors/error.h"
#include "platform/http/headers.h"
#include "platform/urls/urls.h"

namespace http::detail {

// The host goes into request lines and fields as it is: a control
// character or a blank in it is refused.
errors::Error CheckHost(const std::string& host);

// Proxy-Authorization for the proxy's user info ("" without one).
std::string ProxyAuthorization(const urls::URL& proxy);

// Only chunked is decoded; a reply with any other Transfer-Encoding would
// pass the coded bytes for the body, and is refused.
errors::Error CheckCodings(const Headers& headers);

}  // namespace http::detail
