// Frames of the platform's long-lived streams: an ASCII decimal length, the
// byte ';' and that many payload bytes, frames back to back with nothing in
// between.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/buffered.h"
#include "platform/io/io.h"
#include "streams/alivestreams/reader.h"

namespace streams {

// Between a frame's length and its payload.
inline constexpr char kDelimiter = ';';
// A header may hold a sign and ten digits with some leading zeros to spare.
inline constexpr size_t kMaxHeaderLength = 32;
// Far above the log records the streams carry, and small enough that a
// corrupt length cannot make the client allocate without bound.
inline constexpr size_t kMaxPayloadLength = size_t{16} << 20;

// A frame header the decoder refuses; its text names the header.
class FrameError : public errors::ErrorBase {
 public:
  FrameError(std::string header, std::string reason)
      : header_(std::move(header)), reason_(std::move(reason)) {}
  std::string Text() const override;
  // The header's bytes as they came (cut at kMaxHeaderLength).
  const std::string& header() const { return header_; }

 private:
  std::string header_;
  std::string reason_;
};

// The header is not an optionally signed run of decimal digits.
class SyntaxError : public FrameError {
 public:
  explicit SyntaxError(std::string header) : FrameError(std::move(header), "invalid syntax") {}
};

// The header's number does not fit 32 signed bits.
class RangeError : public FrameError {
 public:
  explicit RangeError(std::string header) : FrameError(std::move(header), "value out of range") {}
};

// A frame that is well-formed but unusable: a negative length, or a header
// or payload beyond the decoder's bounds.
class StreamError : public FrameError {
 public:
  using FrameError::FrameError;
};

// Turns a byte source into its sequence of payloads. Read by one task at a
// time; after a failed Read the stream position is undefined.
class Decoder final : public alivestreams::Reader {
 public:
  // in stays the caller's. When it is already an io::BufferedReader it is
  // read directly; otherwise the decoder puts a buffer of its own over it.
  explicit Decoder(io::Reader& in);
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The next payload. The source's own end (io::Eof(), unchanged) when it
  // ends at a frame boundary, inside a header, or after a delimiter before
  // any payload byte; io::UnexpectedEof() when it ends inside a payload;
  // any other failure of the source unchanged; a FrameError for a header
  // that cannot be used.
  errors::Result<std::string> Read() override;
  // The same into payload, whose storage is reused.
  errors::Error ReadInto(std::string& payload) override;
  // The same as a view: into the source's buffer when the whole payload is
  // in it already, so most payloads are not copied at all.
  errors::Error ReadView(std::string& scratch, std::string_view& payload) override;
  // The payloads of the frames that lie whole in the buffer now, appended
  // as views, up to the first frame that ReadView would read byte by byte;
  // nothing is read from the source. The views hold until the next read.
  size_t TakeWhole(std::vector<std::string_view>& payloads) override;

  io::Reader& In() const { return in_; }

 private:
  // The header's value; its text goes to text for error messages.
  errors::Result<int32_t> ReadHeader(std::string& text);
  // The next header's payload length, checked against the bounds.
  errors::Error ReadLength(size_t& length);
  errors::Error ReadMessage(size_t length, std::string& payload);

  std::string header_;

  io::Reader& in_;
  std::unique_ptr<io::BufferedReader> own_buffer_;
  io::BufferedReader* buf_in_;
};

// A frame decoder over in (see Decoder).
inline Decoder NewDecoder(io::Reader& in) { return Decoder(in); }

}  // namespace streams
