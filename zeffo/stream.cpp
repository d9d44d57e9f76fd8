#include "zeffo/stream.h"

#include <cstring>

namespace zeffo {

errors::Result<size_t> Stream::Read(char* p, size_t n) {
  // Held across the wait for a message, so reads are served one at a time.
  std::lock_guard lock(read_mutex_);
  if (read_off_ == read_buf_.size()) {
    auto m = Conn->ReadMessage();
    if (!m.ok()) return m.error();
    read_buf_ = std::move(m->data);
    read_off_ = 0;
  }
  size_t k = std::min(n, read_buf_.size() - read_off_);
  if (k > 0) std::memcpy(p, read_buf_.data() + read_off_, k);
  read_off_ += k;
  if (read_off_ == read_buf_.size()) {
    // Handed out whole: the memory goes now, not with the next message.
    std::string().swap(read_buf_);
    read_off_ = 0;
  }
  return k;
}

errors::Error Stream::Write(std::string_view data) {
  return Conn->WriteMessage(ws::MessageType::kBinary, data);
}

std::unique_ptr<Stream> NewStream(std::shared_ptr<ws::Conn> c) {
  return std::make_unique<Stream>(std::move(c));
}

}  // namespace zeffo
