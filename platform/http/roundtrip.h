// The back-end's one exchange: send req (already checked) and return when the
// response headers are in. No redirects are followed here.
#pragma once

#include "platform/http/http.h"
#include "platform/urls/urls.h"

namespace http::detail {

errors::Result<Response> RoundTrip(const context::Context& ctx, const Request& req,
                                   const urls::URL& url, const ClientOptions& options);

}  // namespace http::detail
