/*
 * Serves several shapes of read from one buffer, where the bytes from pos_ up to end_ are loaded
 * but not yet handed out. Reads drain that range first, and Refill loads it again from the source
 * or, when one is set, through the fill function. mu_ guards this state and stays held during a
 * refill, whereas the direct reads in Read and ReadFull reach the source without it.
 */
#include "platform/io/buffered.h"

#include <algorithm>
#include <cstring>

namespace io {

// size_ is declared before buf_, so it is set by the time the array is allocated. A size of 0
// becomes 1, which leaves room for a refill to make progress.
BufferedReader::BufferedReader(Reader& src, size_t size)
    : src_(src), size_(std::max<size_t>(size, 1)), buf_(new char[size_]) {}

errors::Error BufferedReader::Refill() {
  // Emptied before the read, so that a failure leaves nothing stale to hand out and the next call
  // tries again.
  pos_ = end_ = 0;
  auto n = fill_ ? fill_(buf_) : src_.Read(buf_.get(), size_);
  if (!n.ok()) return n.error();
  end_ = *n;
  return {};
}

errors::Result<size_t> BufferedReader::Read(char* buf, size_t n) {
  if (n == 0) return size_t{0};
  {
    std::lock_guard lock(mu_);
    // With a fill set, bytes come only through fills.
    while (fill_ && pos_ >= end_) {
      if (auto err = Refill()) return err;
    }
    if (pos_ < end_) {
      size_t k = std::min(n, end_ - pos_);
      std::memcpy(buf, buf_.get() + pos_, k);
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
  // A refill that succeeds with no bytes goes round again, so the index below is always inside the
  // loaded range.
  while (pos_ >= end_) {
    if (auto err = Refill()) return err;
  }
  return buf_[pos_++];
}

errors::Result<std::string> BufferedReader::ReadLine() {
  std::lock_guard lock(mu_);
  std::string line;
  for (;;) {
    if (pos_ >= end_) {
      auto err = Refill();
      if (err) {
        // Only the end of the stream turns an unfinished line into a result; any other failure is
        // returned in its place.
        if (IsEof(err) && !line.empty()) return line;
        return err;
      }
      continue;
    }
    const char* start = buf_.get() + pos_;
    const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
    if (nl == nullptr) {
      line.append(start, end_ - pos_);
      pos_ = end_;
      continue;
    }
    line.append(start, static_cast<size_t>(nl - start));
    pos_ += static_cast<size_t>(nl - start) + 1;
    // Taken off the assembled line, not the buffer, so it works even when the "\r" and the "\n"
    // came in different refills.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
}

errors::Result<bool> BufferedReader::ReadUntil(char delim, size_t limit, std::string& out) {
  std::lock_guard lock(mu_);
  size_t taken = 0;
  for (;;) {
    if (pos_ >= end_) {
      if (auto err = Refill()) return err;
      continue;
    }
    const char* start = buf_.get() + pos_;
    // The search never looks past the limit. With limit 3 and "abc;" waiting, "abc" is consumed,
    // the result is false and the ";" stays for the next read.
    size_t span = std::min(end_ - pos_, limit - taken);
    const auto* hit = static_cast<const char*>(std::memchr(start, delim, span));
    if (hit != nullptr) {
      out.append(start, static_cast<size_t>(hit - start));
      pos_ += static_cast<size_t>(hit - start) + 1;
      return true;
    }
    out.append(start, span);
    pos_ += span;
    taken += span;
    if (taken == limit) return false;
  }
}

errors::Error BufferedReader::ReadFull(char* buf, size_t n, size_t& got) {
  got = 0;
  while (got < n) {
    {
      std::lock_guard lock(mu_);
      if (pos_ < end_) {
        size_t k = std::min(n - got, end_ - pos_);
        std::memcpy(buf + got, buf_.get() + pos_, k);
        pos_ += k;
        got += k;
        continue;
      }
      // A short rest comes through the buffer, so the next read is one
      // whole fill instead of a small one.
      if (n - got < size_ || fill_) {
        if (auto err = Refill()) return err;
        continue;
      }
    }
    // Reached only with an empty buffer, no fill set and at least size_ bytes still wanted, so the
    // bytes can go straight to the caller without overtaking buffered ones.
    auto k = src_.Read(buf + got, n - got);
    if (!k.ok()) return k.error();
    got += *k;
  }
  return {};
}

errors::Error BufferedReader::ReadView(size_t n, std::string& scratch, std::string_view& out,
                                       size_t& got) {
  {
    std::lock_guard lock(mu_);
    if (end_ - pos_ >= n) {
      out = std::string_view(buf_.get() + pos_, n);
      pos_ += n;
      got = n;
      return {};
    }
  }
  // resize_and_overwrite would spare the zero fill; g++ 12 lacks it.
  scratch.resize(n);
  // ReadFull drains the buffer first: with 3 of 5 bytes buffered, all 5 end up together in
  // scratch. On failure out is left untouched.
  if (auto err = ReadFull(scratch.data(), n, got)) return err;
  out = scratch;
  return {};
}

void BufferedReader::SetFill(Fill fill) {
  std::lock_guard lock(mu_);
  fill_ = std::move(fill);
}

std::string_view BufferedReader::Region() const {
  std::lock_guard lock(mu_);
  return {buf_.get(), size_};
}

size_t BufferedReader::Buffered() const {
  std::lock_guard lock(mu_);
  return end_ - pos_;
}

}  // namespace io
