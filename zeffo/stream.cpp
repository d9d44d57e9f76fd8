#include "zeffo/stream.h"

#include <cstring>

namespace zeffo {

errors::Result<size_t> Stream::Read(char* p, size_t n) {
  // Held across the wait for a message, so reads are served one at a time.
  std::lock_guard lock(read_mutex_);
  std::string current;
  if (!read_buf_.empty()) {
    current.swap(read_buf_);
  } else {
    auto m = Conn->ReadMessage();
    if (!m.ok()) return m.error();
    current = std::move(m->data);
  }
  size_t k = std::min(n, current.size());
  std::memcpy(p, current.data(), k);
  read_buf_ = current.substr(k);
  return k;
}

errors::Error Stream::Write(std::string_view data) {
  return Conn->WriteMessage(ws::MessageType::kBinary, data);
}

std::unique_ptr<Stream> NewStream(std::shared_ptr<ws::Conn> c) {
  return std::make_unique<Stream>(std::move(c));
}

}  // namespace zeffo
