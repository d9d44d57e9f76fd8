#include "ostrel/models/json.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "ostrel/models/utf8.h"

namespace ostrel::models::json {

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}
// The literal is stored unchecked and AppendValue later writes it verbatim, so malformed text here
// becomes malformed output. Equality compares this text too: 1 and 1.0 are different values.
Value Value::Number(std::string literal) {
  Value v;
  v.type_ = Type::kNumber;
  v.text_ = std::move(literal);
  return v;
}
// Holds the text decoded, without quotes or escapes; AppendString puts them back on writing. It
// shares text_ with numbers, so type_ must be looked at before text_ is used.
Value Value::String(std::string text) {
  Value v;
  v.type_ = Type::kString;
  v.text_ = std::move(text);
  return v;
}
Value Value::Array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}
Value Value::Object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::kObject;
  v.members_ = std::move(members);
  return v;
}

std::string_view TypeName(Value::Type t) {
  switch (t) {
    case Value::Type::kNull:
      return "null";
    case Value::Type::kBool:
      return "bool";
    case Value::Type::kNumber:
      return "number";
    case Value::Type::kString:
      return "string";
    case Value::Type::kArray:
      return "array";
    case Value::Type::kObject:
      return "object";
  }
  // Reached only by a value outside the enumerators, since each of them returns from the switch.
  return "value";
}

bool IsEndOfInput(const errors::Error& err) { return err.Is<EndOfInputError>(); }

namespace {

using utf8::kReplacement;

// One parse of one text. The Parse methods expect pos_ on the first byte of their construct and
// leave it just past the last one on success. On failure they return an error at once, and
// whatever was built so far is dropped with Run's local value.
class Parser {
 public:
  Parser(std::string_view in, const ParseOptions& o) : in_(in), opts_(o) {}

  errors::Result<Value> Run() {
    SkipSpace();
    // Only blank input gets this error type. Text that breaks off inside a value, such as "[1",
    // fails through Unexpected instead, so IsEndOfInput can tell an empty payload from a truncated
    // one.
    if (pos_ == in_.size()) return errors::Error::Make<EndOfInputError>();
    Value v;
    if (auto err = ParseValue(v, 0)) return err;
    if (!opts_.allow_trailing) {
      SkipSpace();
      if (pos_ != in_.size()) return Unexpected("after top-level value");
    }
    return v;
  }

 private:
  void SkipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // Builds the error from the byte at pos_, so callers must leave the cursor on the offending
  // byte. At the end of the input the context is ignored, which is why some callers pass an empty
  // one.
  errors::Error Unexpected(std::string_view context) const {
    if (pos_ >= in_.size()) return errors::New("unexpected end of JSON input");
    auto c = static_cast<unsigned char>(in_[pos_]);
    // Control and non-ASCII bytes are shown in hex to keep the message printable: a line feed
    // reads as 0x0a.
    if (c < 0x20 || c >= 0x7F) {
      return errors::Errorf("invalid character 0x{:02x} {} (offset {})", c, context, pos_);
    }
    // The cast matters: fmt prints an unsigned char as a number, not as a character.
    return errors::Errorf("invalid character '{}' {} (offset {})", static_cast<char>(c), context,
                          pos_);
  }

  errors::Error ParseValue(Value& out, int depth) {
    SkipSpace();
    if (pos_ >= in_.size()) return Unexpected("");
    char c = in_[pos_];
    switch (c) {
      case '{':
        // The depth counts open containers: the outermost one gets 1, so with max_depth 512 the
        // 513th nested bracket is refused.
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"': {
        std::string s;
        if (auto err = ParseString(s)) return err;
        out = Value::String(std::move(s));
        return {};
      }
      case 't':
        return ParseLiteral("true", Value::Bool(true), out);
      case 'f':
        return ParseLiteral("false", Value::Bool(false), out);
      case 'n':
        return ParseLiteral("null", Value(), out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
        return Unexpected("looking for beginning of value");
    }
  }

  errors::Error ParseLiteral(std::string_view word, Value v, Value& out) {
    for (char w : word) {
      // Compares byte by byte so that the error points at the first difference: "trve" fails at
      // offset 2. What follows the word is left to the caller, so "truex" fails there as a stray
      // x.
      if (pos_ >= in_.size() || in_[pos_] != w) return Unexpected("in literal");
      ++pos_;
    }
    out = std::move(v);
    return {};
  }

  bool Digit() const { return pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9'; }

  // Only checks the grammar and copies the span; no value is computed, so length and precision are
  // unlimited here.
  errors::Error ParseNumber(Value& out) {
    size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (!Digit()) return Unexpected("in numeric literal");
    // A leading zero ends the integer part. In "01" the number is 0 and the 1 is left for the
    // caller, which rejects it unless trailing text is allowed.
    if (in_[pos_] == '0') {
      ++pos_;
    } else {
      while (Digit()) ++pos_;
    }
    if (pos_ < in_.size() && in_[pos_] == '.') {
      ++pos_;
      if (!Digit()) return Unexpected("after decimal point in numeric literal");
      while (Digit()) ++pos_;
    }
    if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!Digit()) return Unexpected("in exponent of numeric literal");
      while (Digit()) ++pos_;
    }
    out = Value::Number(std::string(in_.substr(start, pos_ - start)));
    return {};
  }

  errors::Error Hex4(char32_t& r) {
    if (pos_ + 4 > in_.size()) {
      // With fewer than four bytes left, moving to the end makes Unexpected report the end of
      // input rather than a bad digit.
      pos_ = in_.size();
      return Unexpected("");
    }
    r = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in_[pos_];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return Unexpected("in \\u hexadecimal character escape");
      }
      r = r * 16 + static_cast<char32_t>(d);
      ++pos_;
    }
    return {};
  }

  // Decodes into out, which callers pass in empty. Object keys and string values both come through
  // here.
  errors::Error ParseString(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= in_.size()) return Unexpected("");
      auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      // JSON requires control characters to be escaped, so a raw line feed or tab inside the
      // quotes fails.
      if (c < 0x20) return Unexpected("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= in_.size()) return Unexpected("");
        char e = in_[pos_++];
        switch (e) {
          case '"':
            out += '"';
            break;
          case '\\':
            out += '\\';
            break;
          case '/':
            out += '/';
            break;
          case 'b':
            out += '\b';
            break;
          case 'f':
            out += '\f';
            break;
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case 'u': {
            char32_t r = 0;
            if (auto err = Hex4(r)) return err;
            if (r >= 0xD800 && r < 0xDC00) {
              // A high surrogate counts only when a low one follows.
              if (pos_ + 6 <= in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
                // Remembered because the next escape may turn out not to be a low surrogate.
                size_t save = pos_;
                pos_ += 2;
                char32_t lo = 0;
                if (auto err = Hex4(lo)) return err;
                if (lo >= 0xDC00 && lo < 0xE000) {
                  utf8::Append(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
                  break;
                }
                pos_ = save;
              }
              r = kReplacement;
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = kReplacement;
            }
            utf8::Append(out, r);
            break;
          }
          default:
            // Steps back, since the escape letter was already consumed, so that the error names
            // that letter.
            --pos_;
            return Unexpected("in string escape code");
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++pos_;
        continue;
      }
      auto [r, n] = utf8::Decode(in_, pos_);
      // A width of 1 marks an invalid byte. A genuine U+FFFD in the input takes three bytes and is
      // copied like any other character.
      if (r == kReplacement && n == 1) {
        utf8::Append(out, kReplacement);
      } else {
        out.append(in_.substr(pos_, n));
      }
      pos_ += n;
    }
  }

  errors::Error TooDeep(int depth) const {
    if (depth > opts_.max_depth) {
      return errors::Errorf("exceeded max depth of {} (offset {})", opts_.max_depth, pos_);
    }
    return {};
  }

  errors::Error ParseArray(Value& out, int depth) {
    // Checked before the bracket is consumed, so the reported offset is that of the bracket that
    // went too deep.
    if (auto err = TooDeep(depth)) return err;
    ++pos_;
    out = Value::Array();
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      // The element is added first and parsed in place. The reference stays valid because the
      // nested call grows only the element's own vectors. After a comma this expects another
      // value, so "[1,]" fails at the closing bracket.
      out.items().emplace_back();
      if (auto err = ParseValue(out.items().back(), depth)) return err;
      SkipSpace();
      if (pos_ >= in_.size()) return Unexpected("");
      if (in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (in_[pos_] == ']') {
        ++pos_;
        return {};
      }
      return Unexpected("after array element");
    }
  }

  errors::Error ParseObject(Value& out, int depth) {
    if (auto err = TooDeep(depth)) return err;
    ++pos_;
    out = Value::Object();
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      SkipSpace();
      // Also the check after a comma, which makes a trailing comma before the closing brace an
      // error.
      if (pos_ >= in_.size() || in_[pos_] != '"') {
        return Unexpected("looking for beginning of object key string");
      }
      std::string key;
      if (auto err = ParseString(key)) return err;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return Unexpected("after object key");
      ++pos_;
      // No lookup for an equal key: duplicates are kept in document order and choosing between
      // them is left to the reader of the members.
      out.members().emplace_back(std::move(key), Value());
      if (auto err = ParseValue(out.members().back().second, depth)) return err;
      SkipSpace();
      if (pos_ >= in_.size()) return Unexpected("");
      if (in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (in_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return Unexpected("after object key:value pair");
    }
  }

  std::string_view in_;
  // A reference, like the view above: both must outlive the parser. Parse meets this by running it
  // within a single expression.
  const ParseOptions& opts_;
  // Next unread byte; also the offset given in error messages.
  size_t pos_ = 0;
};

}  // namespace

errors::Result<Value> Parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).Run();
}

// Appends to out without clearing it. ASCII bytes are handled one at a time, longer UTF-8
// sequences are decoded first to find the ones that cannot be copied as they are.
void AppendString(std::string& out, std::string_view s, bool escape_html) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool html = c == '<' || c == '>' || c == '&';
      if (c >= 0x20 && c != '"' && c != '\\' && !(html && escape_html)) {
        out += static_cast<char>(c);
      } else {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\b':
            out += "\\b";
            break;
          case '\f':
            out += "\\f";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
      }
      ++i;
      continue;
    }
    auto [r, n] = utf8::Decode(s, i);
    if (r == kReplacement && n == 1) {
      out += "\\ufffd";
    } else if (r == 0x2028 || r == 0x2029) {
      // Valid JSON, but they end lines in JavaScript.
      out += r == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, n));
    }
    i += n;
  }
  out += '"';
}

errors::Result<std::string> FormatNumber(double v) {
  if (std::isnan(v)) return errors::New("json: unsupported value: NaN");
  if (std::isinf(v))
    return errors::New(v > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  double a = std::fabs(v);
  // Zero is below 1e-6 too and must be excluded, or it would come out in exponent form.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  // The shortest digits that read back as v, from the exponent form; the
  // fixed form is spelled from the same digits (padding with zeros, never
  // printing the exact binary value's further digits).
  char buf[64];
  // Without a precision argument to_chars gives the shortest digits that round-trip; 64 bytes are
  // ample for a double in this form.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  if (exp) {
    // A one-digit negative exponent is written without its padding zero.
    size_t n = sci.size();
    // 1e-7 arrives as "1e-07" and becomes "1e-7", while "1e-10" is kept. Positive exponents need
    // no such step, being at least 21 here.
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    return sci;
  }
  size_t e = sci.find('e');
  std::string sign = sci[0] == '-' ? "-" : "";
  std::string digits;
  for (size_t i = sign.size(); i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = std::stoi(sci.substr(e + 1));
  // Negative zero keeps its sign and is written "-0".
  if (digits == "0") return sign + "0";
  std::string out;
  if (exponent >= 0) {
    // Digits before the point. 1500 has digits "15" and exponent 3, so two zeros are added to
    // reach four; 123.5 has "1235" and exponent 2, so the point goes after the third.
    size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out = digits + std::string(int_len - digits.size(), '0');
    } else {
      out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // 0.0025 has digits "25" and exponent -3, which puts two zeros after the point.
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return sign + out;
}

// Recurses once per nesting level, so stack use follows the depth of v. Members are written in
// stored order, duplicates included.
void AppendValue(std::string& out, const Value& v, bool escape_html) {
  switch (v.type()) {
    case Value::Type::kNull:
      out += "null";
      break;
    case Value::Type::kBool:
      out += v.boolean() ? "true" : "false";
      break;
    case Value::Type::kNumber:
      out += v.text();
      break;
    case Value::Type::kString:
      AppendString(out, v.text(), escape_html);
      break;
    case Value::Type::kArray: {
      out += '[';
      bool first = true;
      for (const auto& e : v.items()) {
        if (!first) out += ',';
        first = false;
        AppendValue(out, e, escape_html);
      }
      out += ']';
      break;
    }
    case Value::Type::kObject: {
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.members()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, k, escape_html);
        out += ':';
        AppendValue(out, e, escape_html);
      }
      out += '}';
      break;
    }
  }
}

std::string Write(const Value& v, bool escape_html) {
  std::string out;
  AppendValue(out, v, escape_html);
  return out;
}

errors::Result<int64_t> ToInt64(std::string_view literal) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  // Tested first because from_chars also stops at the end of the digits on overflow; otherwise a
  // well-formed but huge integer would be called "not an integer".
  if (ec == std::errc::result_out_of_range) {
    return errors::Errorf("number {} out of range", literal);
  }
  // Requires the whole literal to be consumed: "1.0" and "1e3" stop after the 1 and fail, even
  // though their values are whole.
  if (ec != std::errc() || p != literal.data() + literal.size()) {
    return errors::Errorf("number {} is not an integer", literal);
  }
  return v;
}

errors::Result<double> ToDouble(std::string_view literal) {
  double v = 0;
  const char* end = literal.data() + literal.size();
  auto [p, ec] = std::from_chars(literal.data(), end, v);
  if (ec == std::errc::result_out_of_range) {
    // Tell a value too small (reads as zero) from one too large: the decimal
    // exponent of the leading significant digit decides.
    std::string_view s = literal;
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    // Power of ten of the first nonzero digit, before the exponent is applied: 2 for "123", -3 for
    // "0.001".
    long mag = 0;
    bool seen = false, point = false;
    size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
      if (s[i] == '.') {
        point = true;
        continue;
      }
      if (!seen && s[i] == '0') {
        if (point) --mag;
        continue;
      }
      if (!seen) {
        seen = true;
        if (point) --mag;
      } else if (!point) {
        ++mag;
      }
    }
    long e = 0;
    if (i < s.size()) {
      auto ev = std::string_view(s).substr(i + 1);
      // from_chars accepts a minus sign but not a plus.
      if (!ev.empty() && ev[0] == '+') ev.remove_prefix(1);
      if (std::from_chars(ev.data(), ev.data() + ev.size(), e).ec != std::errc()) {
        // An exponent too large even for long is replaced by a huge one of the same sign. Half the
        // limit leaves room to add mag without overflow.
        e = ev.starts_with('-') ? std::numeric_limits<long>::min() / 2
                                : std::numeric_limits<long>::max() / 2;
      }
    }
    // "-0.001e-400" gives -3 - 400, below zero, so it reads as -0.0; "1e400" gives 400 and fails.
    // A literal with only zero digits is zero whatever its exponent.
    if (!seen || mag + e < 0) return neg ? -0.0 : 0.0;
    return errors::Errorf("number {} out of range", literal);
  }
  if (ec != std::errc() || p != end) return errors::Errorf("invalid number {}", literal);
  return v;
}

bool EqualFold(std::string_view a, std::string_view b) {
  auto fold = [](char32_t r) -> char32_t {
    if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
    if (r == 0x212A) return 'k';  // Kelvin sign
    if (r == 0x017F) return 's';  // long s
    return r;
  };
  // Two indices, because characters that match can differ in length: the Kelvin sign takes three
  // bytes and k takes one.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto [ra, na] = utf8::Decode(a, i);
    auto [rb, nb] = utf8::Decode(b, j);
    if (fold(ra) != fold(rb)) return false;
    i += na;
    j += nb;
  }
  // Both must be used up, or a string would match its own prefix.
  return i == a.size() && j == b.size();
}

}  // namespace ostrel::models::json
