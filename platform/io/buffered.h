// A buffered reader over another reader. The process shares one over
// standard input, so a prompt's typed-ahead bytes are not lost to a
// following line read.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/io/io.h"

namespace io {

class BufferedReader : public Reader {
 public:
  // How much one fill reads from the source at most, unless told otherwise.
  static constexpr size_t kSize = 4096;

  explicit BufferedReader(Reader& src, size_t size = kSize);

  // Hands out buffered bytes first, then reads the source once.
  errors::Result<size_t> Read(char* buf, size_t n) override;
  // One byte; Eof() at the end.
  errors::Result<char> ReadByte();
  // Up to and excluding the next "\n" (a "\r" before it is dropped). A last
  // line without a line end is returned as it is; Eof() when nothing is left.
  errors::Result<std::string> ReadLine();
  // Appends to out the bytes before the next `delim`, which is consumed
  // too: true. False when `limit` bytes came without it (they are consumed).
  // A failure of the source as it came; what was read stays in out.
  errors::Result<bool> ReadUntil(char delim, size_t limit, std::string& out);
  // Exactly n bytes into buf: from the buffer, which is filled again for
  // what is shorter than it. got counts what arrived before a failure.
  errors::Error ReadFull(char* buf, size_t n, size_t& got);
  // Exactly n bytes as a view: of the buffer when all of them are in it
  // already, which copies nothing; else of scratch, which ReadFull fills.
  // The view holds until the next read of this reader and the next change
  // of scratch. got as for ReadFull.
  errors::Error ReadView(size_t n, std::string& scratch, std::string_view& out, size_t& got);
  // Bytes already read from the source and not yet handed out.
  size_t Buffered() const;

  // The memory one fill goes to, of the reader's size.
  using Storage = std::unique_ptr<char[]>;
  using Fill = std::function<errors::Result<size_t>(Storage& storage)>;
  // Sets what a fill does instead of reading the source: it is given the
  // storage of the fill before (consumed by then) and leaves in its place
  // storage of the reader's size that holds the next bytes, whose count it
  // returns. Views handed out before a fill then hold for as long as
  // whoever takes that old storage keeps it. Every read goes through fills
  // from then on. Set it before the first read.
  void SetFill(Fill fill);
  // The storage the buffered bytes lie in. A view from ReadView or
  // TakeBuffered lies in it until the next fill, or else in scratch.
  std::string_view Region() const;
  // Shows `take` the bytes buffered now, under the reader's lock, and
  // consumes as many as it returns (at most all of them). Nothing is read
  // from the source. For a decoder that takes what is whole in the buffer
  // with one look.
  template <class F>
  void TakeBuffered(F&& take) {
    std::lock_guard lock(mu_);
    pos_ += take(std::string_view(buf_.get() + pos_, end_ - pos_));
  }

 private:
  errors::Error Refill();  // requires mu_ and an empty buffer

  Reader& src_;
  mutable std::mutex mu_;
  size_t size_;
  Storage buf_;
  Fill fill_;
  size_t pos_ = 0, end_ = 0;
};

}  // namespace io
