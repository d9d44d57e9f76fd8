// An in-memory duplex connection for tests and benchmarks: what one end
// writes, the other reads. Closing either end closes both directions, like
// a socket: the closing end's waits fail at once, the other end reads what
// is left and then the end of stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <utility>

#include "platform/yamux/session.h"

namespace yamux {

class PipeEnd : public Conn {
 public:
  struct Shared;
  PipeEnd(std::shared_ptr<Shared> shared, int side) : sh_(std::move(shared)), side_(side) {}

  errors::Result<size_t> Read(char* buf, size_t n) override;
  errors::Error Write(std::string_view data) override;
  errors::Error Close() override;

  // Reads and writes waiting longer than this fail (zero: wait for ever).
  void SetTimeout(std::chrono::milliseconds timeout);
  // Bytes written by this end that the other has not read yet.
  size_t Unread() const;

 private:
  std::shared_ptr<Shared> sh_;
  int side_;
};

// Each direction holds at most capacity unread bytes; a write waits for room.
std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> Pipe(
    size_t capacity = static_cast<size_t>(-1));

}  // namespace yamux
