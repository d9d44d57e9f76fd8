/*
 * Provides the end-of-stream errors, the loops that drain a whole stream, and readers and writers
 * over memory. ReadAll and Copy call Read until it fails and take Eof() as success, so a stream
 * ends by an error and not by a count of zero.
 */
#include "platform/io/io.h"

#include <algorithm>
#include <cstring>

namespace io {

errors::Error Eof() {
  // Built once, on the first call, and shared by later ones; the language makes that first call
  // thread-safe.
  static const errors::Error e = errors::Error::Make<EofError>();
  return e;
}

errors::Error UnexpectedEof() {
  static const errors::Error e = errors::Error::Make<UnexpectedEofError>();
  return e;
}

bool IsEof(const errors::Error& err) { return err.Is<EofError>(); }

errors::Result<std::string> ReadAll(Reader& r, size_t limit) {
  std::string out;
  char buf[32 * 1024];
  for (;;) {
    auto n = r.Read(buf, sizeof buf);
    if (!n.ok()) {
      if (IsEof(n.error())) return out;
      return n.error();
    }
    // Checked before the append, so out never grows past the limit. 100 bytes pass with limit 100
    // and fail with 99.
    if (out.size() + *n > limit) {
      return errors::Errorf("stream longer than {} bytes", limit);
    }
    out.append(buf, *n);
  }
}

errors::Result<size_t> Copy(Writer& dst, Reader& src) {
  size_t total = 0;
  char buf[32 * 1024];
  for (;;) {
    auto n = src.Read(buf, sizeof buf);
    if (!n.ok()) {
      if (IsEof(n.error())) return total;
      return n.error();
    }
    if (auto err = dst.Write(std::string_view(buf, *n))) return err;
    total += *n;
  }
}

errors::Result<size_t> StringReader::Read(char* buf, size_t n) {
  // Comes before the end check, so asking for nothing succeeds even at the end.
  if (n == 0) return size_t{0};
  if (pos_ >= data_.size()) return Eof();
  size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

errors::Result<size_t> StepReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  if (data_.empty()) return Eof();
  // With a step of 3, a request for 10 gets 3 bytes, or 2 when only 2 are left.
  size_t k = std::min({n, step_, data_.size()});
  data_.copy(buf, k);
  data_.remove_prefix(k);
  return k;
}

errors::Error StringWriter::Write(std::string_view data) {
  std::lock_guard lock(mu_);
  data_.append(data);
  return {};
}

std::string StringWriter::str() const {
  std::lock_guard lock(mu_);
  // The copy is made before the lock is released, so later writes don't reach it.
  return data_;
}

void StringWriter::clear() {
  std::lock_guard lock(mu_);
  data_.clear();
}

}  // namespace io
