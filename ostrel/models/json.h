// The JSON reader and writer of the API records.
//
// A small document model of our own rather than a general library, because
// the wire rules are exact: numbers keep their literal text (64-bit integers
// stay exact, a free value is written back as it came), objects keep every
// member in document order (later duplicates win when read into a record,
// keys are matched case-insensitively after an exact match), numbers are
// written in the shortest round-trip form, and strings are escaped the way
// the API server expects.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"

namespace ostrel::models::json {

// One JSON value. Numbers hold their literal text; objects hold their members
// in document order, duplicates included.
class Value {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  using Member = std::pair<std::string, Value>;

  Value() = default;  // null
  static Value Bool(bool b);
  // `literal` must be a JSON number literal.
  static Value Number(std::string literal);
  static Value String(std::string text);
  static Value Array(std::vector<Value> items = {});
  static Value Object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool boolean() const { return bool_; }
  // The number literal or the string's text.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  bool operator==(const Value&) const = default;

 private:
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// "null", "bool", "number", "string", "array", "object".
std::string_view TypeName(Value::Type t);

struct ParseOptions {
  // Deeper nesting of arrays and objects fails the parse instead of
  // exhausting the stack.
  int max_depth = 512;
  // Read the first value and ignore what follows it (a streaming decoder's
  // view); otherwise only white space may follow.
  bool allow_trailing = false;
};

// The error for input that holds no value at all (empty or only white
// space): a reply reader treats that as an empty payload.
class EndOfInputError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "EOF"; }
};
bool IsEndOfInput(const errors::Error& err);

// Parses one JSON value. Invalid UTF-8 in strings and unpaired surrogate
// escapes read as U+FFFD.
errors::Result<Value> Parse(std::string_view text, const ParseOptions& options = {});

// Appends `s` as a JSON string. Control characters, '"', '\\', U+2028 and
// U+2029 are escaped; invalid UTF-8 becomes \ufffd; with `escape_html` also
// '<', '>' and '&' become \u003c, \u003e, \u0026.
void AppendString(std::string& out, std::string_view s, bool escape_html);

// The shortest decimal text that reads back as `v`: fixed notation, with
// exponent form below 1e-6 and from 1e21 on ("1e-7", "1e+21"). NaN and the
// infinities have no JSON form and fail.
errors::Result<std::string> FormatNumber(double v);

// Compact JSON text of `v`.
void AppendValue(std::string& out, const Value& v, bool escape_html);
std::string Write(const Value& v, bool escape_html = false);

// Number conversions with the API's rules: an integer must be written
// without fraction or exponent and fit its width; a float must be finite
// (values too small for a double read as zero).
errors::Result<int64_t> ToInt64(std::string_view literal);
errors::Result<double> ToDouble(std::string_view literal);

// True when `a` and `b` are equal under simple case folding (how a JSON key
// matches a field key when no key matches exactly).
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace ostrel::models::json
