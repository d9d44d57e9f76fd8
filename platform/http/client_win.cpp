// The WinHTTP back-end of the HTTP client. Not written yet: every exchange
// fails.
#include "platform/http/roundtrip.h"

namespace http::detail {

errors::Result<Response> RoundTrip(const context::Context&, const Request&, const urls::URL&,
                                   const ClientOptions&) {
  return errors::New("http: not supported on Windows yet");
}

}  // namespace http::detail
