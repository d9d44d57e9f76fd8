// Byte streams: the small reader and writer interfaces shared by every
// stream of the program (terminal, HTTP bodies, websockets, multiplexed
// streams).
#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"

namespace io {

// End of stream: returned by Read when nothing more will come.
class EofError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "EOF"; }
};
// A stream ended inside a unit that needed more bytes.
class UnexpectedEofError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "unexpected EOF"; }
};

errors::Error Eof();
errors::Error UnexpectedEof();
// True when err itself is the end of stream.
bool IsEof(const errors::Error& err);

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads up to n bytes into buf. Returns the count (> 0 when n > 0), or an
  // error; Eof() once the stream has ended.
  virtual errors::Result<size_t> Read(char* buf, size_t n) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data, or fails.
  virtual errors::Error Write(std::string_view data) = 0;
};

// A writer that lends the free end of its own buffer, so that data can be
// read straight into it rather than through a buffer of the caller's and a
// copy.
class BufferWriter : public Writer {
 public:
  // Room for the next bytes, never empty; good until the next call.
  virtual std::span<char> Room() = 0;
  // Writes the first n bytes of Room().
  virtual errors::Error Commit(size_t n) = 0;
};

class Closer {
 public:
  virtual ~Closer() = default;
  virtual errors::Error Close() = 0;
};

// Reads until EOF; at most limit bytes (an error past it).
errors::Result<std::string> ReadAll(Reader& r, size_t limit = static_cast<size_t>(-1));
// Copies until EOF of src. Returns the number of bytes copied.
errors::Result<size_t> Copy(Writer& dst, Reader& src);

// Reads from a fixed text.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string data) : data_(std::move(data)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string data_;
  size_t pos_ = 0;
};

// Reads a text it does not own, at most `step` bytes a read, as a network
// body or a pipe hands them out; frames and lines then split anywhere.
class StepReader : public Reader {
 public:
  StepReader(std::string_view data, size_t step) : data_(data), step_(step) {}
  errors::Result<size_t> Read(char* buf, size_t n) override;

 private:
  std::string_view data_;
  size_t step_;
};

// Collects what is written; safe from several threads.
class StringWriter : public Writer {
 public:
  errors::Error Write(std::string_view data) override;
  std::string str() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::string data_;
};

// Discards what is written.
class DiscardWriter : public Writer {
 public:
  errors::Error Write(std::string_view) override { return {}; }
};

}  // namespace io
