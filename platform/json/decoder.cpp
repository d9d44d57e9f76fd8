/*
 * Cuts a byte stream into whole JSON values and parses each. Next fills buf_ from the source and
 * has Scan look for the end of the value at its front, tracking only strings, escapes and bracket
 * depth; Parse then judges the text. Scan's state lives in members, so after another read it goes
 * on where it stopped, and Next clears it once a value has been parsed.
 */
#include "platform/json/decoder.h"

#include <fmt/core.h>

namespace json {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a number or a literal (true, false, null) ends.
bool EndsScalar(char c) {
  return IsSpace(c) || c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '"';
}

}  // namespace

std::string ValueTooLargeError::Text() const {
  return fmt::format("json: value larger than {} bytes", limit_);
}

Decoder::Decoder(io::Reader& src, size_t max_value, ParseOptions options)
    : src_(src), max_value_(max_value), options_(options) {}

bool Decoder::Scan(bool at_end, size_t* end) {
  const char first = buf_[0];
  const bool nested = first == '{' || first == '[';
  if (scan_ == 0) {
    scan_ = 1;
    if (nested) depth_ = 1;
    in_string_ = first == '"';
  }
  for (; scan_ < buf_.size(); ++scan_) {
    const char c = buf_[scan_];
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        in_string_ = false;
        if (!nested) {
          *end = scan_ + 1;
          return true;
        }
      }
      continue;
    }
    if (!nested) {
      // The byte that ends a number or literal is left for the next value. Until it comes "12" is
      // not whole, as a 3 may follow.
      if (EndsScalar(c)) {
        *end = scan_;
        return true;
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      // The kind of bracket is not compared: "{]" counts as whole here and Parse refuses it.
      if (--depth_ == 0) {
        *end = scan_ + 1;
        return true;
      }
    }
  }
  // A number or literal also ends with the stream; anything else cut short
  // goes to the parser, which says what is missing.
  if (at_end) {
    *end = buf_.size();
    return true;
  }
  return false;
}

errors::Result<Value> Decoder::Next() {
  if (failed_) return failed_;
  bool at_end = false;
  for (;;) {
    size_t skip = 0;
    if (scan_ == 0) {
      while (skip < buf_.size() && IsSpace(buf_[skip])) ++skip;
      buf_.erase(0, skip);
    }
    size_t end = 0;
    if (!buf_.empty() && Scan(at_end, &end)) {
      auto v = Parse(std::string_view(buf_).substr(0, end), options_);
      if (!v.ok()) {
        // A syntax error right at the end of a finished stream means the value was cut short, as
        // in {"b": with nothing after it; an error before the end stays a syntax error.
        failed_ = at_end && end == buf_.size() && v.error().Is<SyntaxError>() &&
                          v.error().As<SyntaxError>()->offset() == end
                      ? io::UnexpectedEof()
                      : v.error();
        return failed_;
      }
      buf_.erase(0, end);
      scan_ = 0;
      depth_ = 0;
      in_string_ = escaped_ = false;
      return v;
    }
    if (at_end) {
      failed_ = buf_.empty() ? io::Eof() : io::UnexpectedEof();
      return failed_;
    }
    if (buf_.size() >= max_value_) {
      failed_ = errors::Error::Make<ValueTooLargeError>(max_value_);
      return failed_;
    }
    char chunk[4096];
    // Never asks for more than the bound leaves, so buf_ holds at most max_value_ bytes.
    size_t want = std::min(sizeof chunk, max_value_ - buf_.size());
    auto n = src_.Read(chunk, want);
    if (!n.ok()) {
      if (!io::IsEof(n.error())) {
        failed_ = n.error();
        return failed_;
      }
      at_end = true;
      // One more round, as the end of the stream may complete a number.
      continue;
    }
    buf_.append(chunk, *n);
  }
}

}  // namespace json
