#include "platform/io/buffered.h"

#include <cstring>

namespace io {

errors::Error BufferedReader::Fill() {
  char tmp[kSize];
  auto n = src_.Read(tmp, sizeof tmp);
  if (!n.ok()) return n.error();
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(tmp, *n);
  return {};
}

errors::Result<size_t> BufferedReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  {
    std::lock_guard lock(mu_);
    if (pos_ < buf_.size()) {
      size_t k = std::min(n, buf_.size() - pos_);
      std::memcpy(buf, buf_.data() + pos_, k);
      pos_ += k;
      return k;
    }
  }
  // Nothing buffered: read the source directly, without holding the lock
  // across a blocking read.
  return src_.Read(buf, n);
}

errors::Result<char> BufferedReader::ReadByte() {
  std::lock_guard lock(mu_);
  while (pos_ >= buf_.size()) {
    if (auto err = Fill()) return err;
  }
  return buf_[pos_++];
}

errors::Result<std::string> BufferedReader::ReadLine() {
  std::lock_guard lock(mu_);
  std::string line;
  for (;;) {
    if (pos_ >= buf_.size()) {
      auto err = Fill();
      if (err) {
        if (IsEof(err) && !line.empty()) return line;
        return err;
      }
      continue;
    }
    size_t nl = buf_.find('\n', pos_);
    if (nl == std::string::npos) {
      line.append(buf_, pos_, std::string::npos);
      pos_ = buf_.size();
      continue;
    }
    line.append(buf_, pos_, nl - pos_);
    pos_ = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

size_t BufferedReader::Buffered() const {
  std::lock_guard lock(mu_);
  return buf_.size() - pos_;
}

}  // namespace io
