// Consecutive JSON values off a byte stream, white space between them
// allowed, as a peer writes them one after another with no framing: each
// Next hands out the next whole value as soon as its last byte has come.
#pragma once

#include <string>

#include "platform/errors/result.h"
#include "platform/io/io.h"
#include "platform/json/json.h"

namespace json {

// A value larger than the decoder's bound.
class ValueTooLargeError : public errors::ErrorBase {
 public:
  explicit ValueTooLargeError(size_t limit) : limit_(limit) {}
  std::string Text() const override;

 private:
  size_t limit_;
};

class Decoder {
 public:
  // No value may take more than max_value bytes; one that does fails the
  // decoder before it is read whole.
  explicit Decoder(io::Reader& src, size_t max_value = 1 << 20, ParseOptions options = {});

  // The next value. io::Eof() when the stream ended with nothing but white
  // space left; io::UnexpectedEof() when it ended inside a value; a
  // SyntaxError for text that is not JSON; the source's error as it is.
  // After a failure every later call fails too.
  errors::Result<Value> Next();

 private:
  // Scans buf_ from scan_ on; true once the value starting at buf_[0] is
  // complete, its length in *end.
  bool Scan(bool at_end, size_t* end);

  io::Reader& src_;
  const size_t max_value_;
  const ParseOptions options_;
  std::string buf_;  // starts at the next value (white space before it skipped)
  size_t scan_ = 0;  // how far the current value has been scanned
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  errors::Error failed_;
};

}  // namespace json
