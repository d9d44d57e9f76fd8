// A loopback websocket as the byte stream under a yamux session, built the
// way the remote command runner builds it: the zeffo byte stream.
#pragma once

#include <memory>

#include "platform/yamux/session.h"
#include "zeffo/stream.h"

namespace peers {

class WsConn : public yamux::Conn {
 public:
  // Dials ws://127.0.0.1:port/run.
  static errors::Result<std::shared_ptr<WsConn>> Dial(int port);
  explicit WsConn(std::shared_ptr<ws::Conn> c) : stream_(std::move(c)) {}

  errors::Result<size_t> Read(char* buf, size_t n) override { return stream_.Read(buf, n); }
  errors::Error Write(std::string_view data) override { return stream_.Write(data); }
  errors::Error Close() override { return stream_.Close(); }

 private:
  zeffo::Stream stream_;
};

}  // namespace peers
