/*
 * Dials the peer's websocket endpoint under a context that expires after ten seconds and wraps the
 * connection for yamux.
 */
#include "tests/peers/yamux-server/ws_conn.h"

#include <fmt/core.h>

namespace peers {

errors::Result<std::shared_ptr<WsConn>> WsConn::Dial(int port) {
  auto [ctx, cancel] = context::WithTimeout(context::Background(), std::chrono::seconds(10));
  auto r = ws::Dial(ctx, fmt::format("ws://127.0.0.1:{}/run", port));
  cancel();
  if (r.err) return r.err;
  return std::make_shared<WsConn>(r.conn);
}

}  // namespace peers
