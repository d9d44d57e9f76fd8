/*
 * Refuses a host with a byte below 0x21 or equal to 0x7F; an empty host and bytes from 0x80 pass.
 */
#include "platform/http/host.h"

#include "platform/strconv/quote.h"

namespace http::detail {

errors::Error CheckHost(const std::string& host) {
  for (char c : host) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x21 || b == 0x7F) {
      return errors::New("invalid host " + strconv::Quote(host) + ": control character or blank");
    }
  }
  return {};
}

}  // namespace http::detail
