#include "platform/http/backend.h"

#include "platform/digest/digest.h"
#include "platform/strconv/quote.h"

namespace http::detail {

errors::Error ClosedBodyError() {
  static const errors::Error e = errors::New("http: read on closed response body");
  return e;
}

errors::Error CheckHost(const std::string& host) {
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F) {
      return errors::New("invalid host " + strconv::Quote(host) + ": control character or blank");
    }
  }
  return {};
}

std::string ProxyAuthorization(const urls::URL& proxy) {
  if (proxy.userinfo.empty()) return "";
  auto creds = urls::PathUnescape(proxy.userinfo);
  return "Basic " + digest::Base64(creds.ok() ? *creds : proxy.userinfo);
}

errors::Error CheckCodings(const Headers& headers) {
  auto codings = headers.Values("Transfer-Encoding");
  if (!codings.empty() && (codings.size() > 1 || !EqualFold(codings[0], "chunked"))) {
    std::string all;
    for (const auto& c : codings) all += (all.empty() ? "" : ", ") + c;
    return errors::New("http: unsupported Transfer-Encoding " + strconv::Quote(all));
  }
  return {};
}

}  // namespace http::detail
