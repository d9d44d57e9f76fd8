/*
 * Holds the parts of the websocket client that do not depend on the network library: the texts of
 * its errors and the checks made before dialing. Text from the server's handshake reply is escaped
 * or excerpted before it enters a message.
 */
#include "platform/ws/ws.h"

#include <fmt/core.h>

#include "platform/secrets/secrets.h"
#include "platform/strconv/escape.h"
#include "platform/ws/dial.h"

namespace ws {

// Code 1000 with reason "bye" reads "websocket: close 1000 (normal): bye"; a code without a name
// here, such as 4000, shows its number alone.
std::string CloseError::Text() const {
  const char* name = "";
  switch (code_) {
    case 1000:
      name = " (normal)";
      break;
    case 1001:
      name = " (going away)";
      break;
    case 1002:
      name = " (protocol error)";
      break;
    case 1003:
      name = " (unsupported data)";
      break;
    case 1005:
      name = " (no status)";
      break;
    case 1006:
      name = " (abnormal closure)";
      break;
    case 1007:
      name = " (invalid payload data)";
      break;
    case 1008:
      name = " (policy violation)";
      break;
    case 1009:
      name = " (message too big)";
      break;
    case 1010:
      name = " (mandatory extension missing)";
      break;
    case 1011:
      name = " (internal server error)";
      break;
    case 1015:
      name = " (TLS handshake error)";
      break;
    default:
      break;
  }
  std::string text = fmt::format("websocket: close {}{}", code_, name);
  if (!reason_.empty()) text += ": " + reason_;
  return text;
}

BadHandshakeError::BadHandshakeError(const HandshakeResponse& reply)
    : status_code_(reply.status_code) {
  text_ = "websocket: bad handshake: " + strconv::EscapeLine(reply.status);
  std::string location = reply.headers.Get("Location");
  if (!location.empty()) text_ += " (Location: " + strconv::EscapeLine(location) + ")";
  // Masked before the cut: an echoed token across the limit shows no piece.
  std::string excerpt = secrets::Excerpt(reply.body, strconv::kReplyExcerptLength);
  if (!excerpt.empty()) text_ += ": " + excerpt;
}

errors::Error ClosedConnError() {
  // Built once, on the first call; C++ makes that initialization run once even when threads race
  // to it.
  static const errors::Error e = errors::New("websocket: use of closed connection");
  return e;
}

namespace detail {

errors::Result<urls::URL> CheckDial(const context::Context& ctx, const std::string& url,
                                    const DialOptions& options) {
  auto parsed = urls::Parse(url);
  if (!parsed.ok()) return parsed.error();
  if ((parsed->scheme != "ws" && parsed->scheme != "wss") || parsed->host.empty()) {
    return errors::New("malformed ws or wss URL");
  }
  if (auto err = http::ValidateHeaders(options.headers)) return err;
  if (auto err = ctx.Err()) return err;
  return parsed;
}

}  // namespace detail

}  // namespace ws
