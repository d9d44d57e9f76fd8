// The WinHTTP back-end of the websocket client. Not written yet: every dial
// fails.
#include "platform/ws/ws.h"

namespace ws {

DialResult Dial(const context::Context&, const std::string&, const DialOptions&) {
  DialResult r;
  r.err = errors::New("websocket: not supported on Windows yet");
  return r;
}

}  // namespace ws
