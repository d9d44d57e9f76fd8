// JSON text: the one reader and writer of every JSON text the program
// handles (API records, its own files, the identity service's envelopes,
// log records).
//
// A small document model of our own rather than a general library, because
// the rules are exact: numbers keep their literal text (64-bit integers stay
// exact, a free value is written back as it came), objects keep every member
// in document order with duplicates, numbers are written in the shortest
// round-trip form, and strings are escaped the way the API server and our
// own files expect. Parsing, record lookups and writing take time linear in
// the text. Parse errors say what is wrong and where, and never quote the
// input: a damaged file may hold a credential.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"

namespace json {

class Parser;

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
  static Value Integer(int64_t n);
  static Value String(std::string text);
  static Value Array(std::vector<Value> items = {});
  static Value Object(std::vector<Member> members = {});

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::kNull; }
  bool is_string() const { return type_ == Type::kString; }
  bool is_array() const { return type_ == Type::kArray; }
  bool is_object() const { return type_ == Type::kObject; }
  bool boolean() const { return bool_; }
  // The number literal or the string's text.
  const std::string& text() const { return text_; }
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  bool operator==(const Value&) const = default;

 private:
  friend class Parser;  // parses into a value in place, keeping its storage

  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// "null", "bool", "number", "string", "array", "object".
std::string_view TypeName(Value::Type t);
inline std::string_view TypeName(const Value& v) { return TypeName(v.type()); }

// ---- reading ----

struct ParseOptions {
  // Deeper nesting of arrays and objects fails the parse instead of
  // exhausting the stack.
  int max_depth = 512;
  // Read the first value and ignore what follows it (a streaming decoder's
  // view); otherwise only white space may follow.
  bool allow_trailing = false;
  // Input that holds no value at all (empty or only white space) fails with
  // EndOfInputError, which a reply reader takes for an empty payload; when
  // false, with the SyntaxError of a text cut short.
  bool empty_is_end_of_input = true;
  // Skip a UTF-8 byte order mark at the start, which editors on Windows may
  // write at the head of a file. Offsets still count it.
  bool skip_bom = false;
};

// The error for input that holds no value at all.
class EndOfInputError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "EOF"; }
};
bool IsEndOfInput(const errors::Error& err);

// A text that is not JSON: what is wrong and where. Neither part ever holds
// a byte of the input.
class SyntaxError : public errors::ErrorBase {
 public:
  SyntaxError(std::string what, size_t offset, size_t line, size_t column)
      : what_(std::move(what)), offset_(offset), line_(line), column_(column) {}
  // "<what> at line <line>, column <column> (offset <offset>)".
  std::string Text() const override;

  const std::string& what() const { return what_; }
  // Bytes of input before the fault.
  size_t offset() const { return offset_; }
  // From 1; lines end at "\n".
  size_t line() const { return line_; }
  // From 1, in bytes from the start of the line.
  size_t column() const { return column_; }

 private:
  std::string what_;
  size_t offset_, line_, column_;
};

// Parses one JSON value. Invalid UTF-8 in strings and unpaired surrogate
// escapes read as U+FFFD. Errors are a SyntaxError or EndOfInputError.
errors::Result<Value> Parse(std::string_view text, const ParseOptions& options = {});

// Takes the members of an object one at a time (see ParseMembers).
class MemberSink {
 public:
  virtual ~MemberSink() = default;
  // `value` lives only for the call. An error stops the handing over of
  // members, not the parse.
  virtual errors::Error Member(std::string_view key, const Value& value) = 0;
};

// Parse without the document: the members of a top-level object go to
// `sink` in document order, each value built as Parse builds it, and are
// not kept. The same text is read and refused with the same errors as by
// Parse; a syntax error anywhere wins over the sink's error, so the outcome
// is that of Parse followed by a walk over members(). The top-level
// value's type on success.
errors::Result<Value::Type> ParseMembers(std::string_view text, MemberSink& sink,
                                         const ParseOptions& options = {});

// The quick read of the shape a stream of records mostly comes in: one
// object, white space around its parts allowed, whose every member is a
// string without escapes or control characters (valid UTF-8 allowed) under
// a key equal to one of `keys` (which are distinct). Then true, with values[i] the text of the
// last member under keys[i] (a view into text), or empty where none is.
// False for any other text, whatever it holds: the caller then reads it with
// Parse or ParseMembers, which decide what it is or why it fails. Where
// this is true, those read the same texts.
bool PlainStringMembers(std::string_view text, std::span<const std::string_view> keys,
                        std::span<std::optional<std::string_view>> values);

// Number conversions with the records' rules: an integer must be written
// without fraction or exponent and fit its width; a float must be finite
// (values too small for a double read as zero). The errors do not show the
// number.
errors::Result<int64_t> ToInt64(std::string_view literal);
errors::Result<double> ToDouble(std::string_view literal);

// True when `a` and `b` are equal under simple case folding (how a JSON key
// matches a field key when no key matches exactly).
bool EqualFold(std::string_view a, std::string_view b);

// Reading a record: a member goes to the field whose key equals its key, or
// failing that to the first field whose key equals it under EqualFold;
// members that go to no field are ignored. FieldIndex is that choice: the
// index in `keys`, or -1.
int FieldIndex(std::span<const std::string_view> keys, std::string_view key);

// For each key, the last member of `object` that goes to its field (a later
// duplicate wins), or nullptr; one pass over the members, so a record read
// from a huge object costs time linear in its size. Not an object: all
// nullptr.
template <size_t N>
std::array<const Value*, N> Fields(const Value& object, const std::string_view (&keys)[N]) {
  std::array<const Value*, N> found{};
  for (const auto& [key, value] : object.members()) {
    int i = FieldIndex(keys, key);
    if (i >= 0) found[static_cast<size_t>(i)] = &value;
  }
  return found;
}
// The same for a record of one field.
const Value* Field(const Value& object, std::string_view key);

// "cannot unmarshal <kind of v> into field <field> of type <want>".
errors::Error UnmarshalError(const Value& v, std::string_view field, std::string_view want);

// ---- writing ----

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

// Indented JSON text: the first line as it is, every further line starting
// with `prefix` and then `indent` once per nesting level; ": " after a key;
// an empty object or array stays "{}" or "[]"; no line end after the last
// line.
std::string WriteIndented(const Value& v, std::string_view prefix, std::string_view indent,
                          bool escape_html = false);

}  // namespace json
