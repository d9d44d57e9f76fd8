// A byte stream over a websocket, as the remote command runner's
// multiplexer takes it: every write goes out as one binary message; reads
// hand out the bytes of the received messages (text or binary) in order, as
// many as the caller's buffer takes, and keep the rest of a message for the
// next read. A read never joins two messages. Close closes the websocket.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/io/io.h"
#include "platform/ws/ws.h"
#include "platform/yamux/session.h"

namespace zeffo {

class Stream : public yamux::Conn {
 public:
  explicit Stream(std::shared_ptr<ws::Conn> c) : Conn(std::move(c)) {}

  // Unlike most readers this may return 0 with no error: an empty message,
  // or an empty buffer (the message read is then kept whole).
  errors::Result<size_t> Read(char* p, size_t n) override;
  // One binary message holding exactly data. One writer at a time; it may
  // run beside one Read.
  errors::Error Write(std::string_view data) override;
  // Closes the websocket connection; a read or write waiting on it ends.
  errors::Error Close() override { return Conn->Close(); }

  const std::shared_ptr<ws::Conn> Conn;

 private:
  std::mutex read_mutex_;
  // The message being handed out and how much of it is gone: a read takes
  // its piece without moving the rest.
  std::string read_buf_;
  size_t read_off_ = 0;
};

std::unique_ptr<Stream> NewStream(std::shared_ptr<ws::Conn> c);

}  // namespace zeffo
