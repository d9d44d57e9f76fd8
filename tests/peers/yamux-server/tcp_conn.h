// A loopback TCP connection as the byte stream under a yamux session.
#pragma once

#include <atomic>
#include <memory>

#include "platform/yamux/session.h"

namespace peers {

class TcpConn : public yamux::Conn {
 public:
  // Connects to 127.0.0.1:port.
  static errors::Result<std::shared_ptr<TcpConn>> Dial(int port);
  explicit TcpConn(int fd) : fd_(fd) {}
  ~TcpConn() override;

  errors::Result<size_t> Read(char* buf, size_t n) override;
  errors::Error Write(std::string_view data) override;
  // Shuts the socket down, which wakes a read or write in another thread;
  // the descriptor itself is released by the destructor.
  errors::Error Close() override;

 private:
  const int fd_;
  std::atomic<bool> closed_{false};
};

}  // namespace peers
