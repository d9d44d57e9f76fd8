#include "platform/json/json.h"

#include <fmt/core.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "platform/utf8/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}
Value Value::Number(std::string literal) {
  Value v;
  v.type_ = Type::kNumber;
  v.text_ = std::move(literal);
  return v;
}
Value Value::Integer(int64_t n) { return Number(fmt::format("{}", n)); }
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
  return "value";
}

bool IsEndOfInput(const errors::Error& err) { return err.Is<EndOfInputError>(); }

std::string SyntaxError::Text() const {
  return fmt::format("{} at line {}, column {} (offset {})", what_, line_, column_, offset_);
}

using utf8::kReplacement;

// Every error names the kind of fault and its place only: the byte at
// fault is never shown, in any form. Values are parsed in place into the
// Value given, whose storage is reused: a sink's one scratch value then
// costs no allocation per member.
class Parser {
 public:
  // Keeps a view of the text and a reference to the options, so both must outlive the parser.
  // Parse and ParseMembers make one for a single Run.
  Parser(std::string_view in, const ParseOptions& o) : in_(in), opts_(o) {}

  // With a sink, the members of a top-level object go to it instead of
  // into v.
  errors::Error Run(Value& v, MemberSink* sink) {
    if (opts_.skip_bom && in_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
    SkipSpace();
    if (pos_ == in_.size()) {
      if (opts_.empty_is_end_of_input) return errors::Error::Make<EndOfInputError>();
      return Fail("unexpected end of JSON input");
    }
    sink_ = sink;
    // Depth starts at 0 and each array or object adds 1, so a top-level object is parsed at depth
    // 1, which is how ParseObject knows it.
    if (auto err = ParseValue(v, 0)) return err;
    if (!opts_.allow_trailing) {
      SkipSpace();
      if (pos_ != in_.size()) return Unexpected("after top-level value");
    }
    // The sink's error comes out only when the text itself parsed, so a syntax error takes
    // precedence.
    return sink_err_;
  }

 private:
  // out becomes an empty value of type t; its buffers stay for reuse.
  static void Become(Value& out, Value::Type t) {
    out.type_ = t;
    out.bool_ = false;
    out.text_.clear();
    out.items_.clear();
    out.members_.clear();
  }

  void SkipSpace() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
      ++pos_;
    }
  }

  // The fault at pos_; the place is worked out only here, so the parse
  // itself counts nothing.
  errors::Error Fail(std::string what) const {
    size_t line = 1, line_start = 0;
    for (size_t i = 0; i < pos_ && i < in_.size(); ++i) {
      if (in_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    return errors::Error::Make<SyntaxError>(std::move(what), pos_, line, pos_ - line_start + 1);
  }

  errors::Error Unexpected(std::string_view context) const {
    // At the end of the text the context is dropped, which is why callers that can fail only there
    // pass "". The offset is then the text's length, by which Decoder tells a value cut short.
    if (pos_ >= in_.size()) return Fail("unexpected end of JSON input");
    return Fail(fmt::format("invalid character {}", context));
  }

  errors::Error ParseValue(Value& out, int depth) {
    SkipSpace();
    if (pos_ >= in_.size()) return Unexpected("");
    char c = in_[pos_];
    switch (c) {
      case '{':
        return ParseObject(out, depth + 1);
      case '[':
        return ParseArray(out, depth + 1);
      case '"':
        Become(out, Value::Type::kString);
        return ParseString(out.text_);
      case 't':
        return ParseLiteral("true", Value::Type::kBool, true, out);
      case 'f':
        return ParseLiteral("false", Value::Type::kBool, false, out);
      case 'n':
        return ParseLiteral("null", Value::Type::kNull, false, out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return ParseNumber(out);
        return Unexpected("looking for beginning of value");
    }
  }

  errors::Error ParseLiteral(std::string_view word, Value::Type t, bool b, Value& out) {
    for (char w : word) {
      if (pos_ >= in_.size() || in_[pos_] != w) {
        return Unexpected(fmt::format("in literal {}", word));
      }
      ++pos_;
    }
    Become(out, t);
    out.bool_ = b;
    return {};
  }

  bool Digit() const { return pos_ < in_.size() && in_[pos_] >= '0' && in_[pos_] <= '9'; }

  errors::Error ParseNumber(Value& out) {
    size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    if (!Digit()) return Unexpected("in numeric literal");
    // A leading 0 stands alone, so "01" ends after the 0 and the caller meets the 1 as a stray
    // byte.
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
    Become(out, Value::Type::kNumber);
    out.text_.assign(in_.substr(start, pos_ - start));
    return {};
  }

  errors::Error Hex4(char32_t& r) {
    r = 0;
    for (int k = 0; k < 4; ++k) {
      if (pos_ >= in_.size()) return Unexpected("");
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

  errors::Error ParseEscape(std::string& out) {
    if (pos_ >= in_.size()) return Unexpected("");
    char e = in_[pos_];
    switch (e) {
      case '"':
      case '\\':
      case '/':
        out += e;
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
        ++pos_;
        char32_t r = 0;
        if (auto err = Hex4(r)) return err;
        if (r >= 0xD800 && r < 0xDC00) {
          // A high surrogate counts only when a low one follows.
          if (pos_ + 1 < in_.size() && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
            size_t save = pos_;
            pos_ += 2;
            char32_t lo = 0;
            if (auto err = Hex4(lo)) return err;
            if (lo >= 0xDC00 && lo < 0xE000) {
              utf8::Append(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
              return {};
            }
            pos_ = save;
          }
          r = kReplacement;
        } else if (r >= 0xDC00 && r < 0xE000) {
          r = kReplacement;
        }
        utf8::Append(out, r);
        return {};
      }
      default:
        return Unexpected("in string escape code");
    }
    ++pos_;
    return {};
  }

  // Appends to out, so the caller must have emptied it: ParseValue does so through Become,
  // ParseObject by clearing the key.
  errors::Error ParseString(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      // The run of bytes that need no care, appended at once.
      size_t run = utf8::SkipPrintableWords(in_, pos_, '"', '\\', '"');
      while (run < in_.size()) {
        auto c = static_cast<unsigned char>(in_[run]);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
        ++run;
      }
      out.append(in_.substr(pos_, run - pos_));
      pos_ = run;
      if (pos_ >= in_.size()) return Unexpected("");
      auto c = static_cast<unsigned char>(in_[pos_]);
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c < 0x20) return Fail("control character in string literal");
      if (c == '\\') {
        ++pos_;
        if (auto err = ParseEscape(out)) return err;
        continue;
      }
      auto [r, n] = utf8::Decode(in_, pos_);
      // A length of 1 marks a byte that is not UTF-8; a U+FFFD really in the text is three bytes
      // long and is copied like the rest.
      if (r == kReplacement && n == 1) {
        utf8::Append(out, kReplacement);
      } else {
        out.append(in_.substr(pos_, n));
      }
      pos_ += n;
    }
  }

  errors::Error TooDeep(int depth) const {
    // Each level of nesting is a level of recursion, so the limit also bounds the stack used. A
    // depth equal to max_depth still passes.
    if (depth > opts_.max_depth)
      return Fail(fmt::format("exceeded max depth of {}", opts_.max_depth));
    return {};
  }

  errors::Error ParseArray(Value& out, int depth) {
    if (auto err = TooDeep(depth)) return err;
    ++pos_;
    Become(out, Value::Type::kArray);
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == ']') {
      ++pos_;
      return {};
    }
    while (true) {
      out.items().emplace_back();
      // The reference holds, as this vector does not grow until the element is done. After a comma
      // a value must come, so "[1,]" fails here.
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
    Become(out, Value::Type::kObject);
    // Only the top-level object's members go to the sink.
    MemberSink* sink = depth == 1 ? std::exchange(sink_, nullptr) : nullptr;
    SkipSpace();
    if (pos_ < in_.size() && in_[pos_] == '}') {
      ++pos_;
      return {};
    }
    while (true) {
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != '"') {
        return Unexpected("looking for beginning of object key string");
      }
      std::string key;
      std::string& k = sink ? key_ : key;
      k.clear();
      if (auto err = ParseString(k)) return err;
      SkipSpace();
      if (pos_ >= in_.size() || in_[pos_] != ':') return Unexpected("after object key");
      ++pos_;
      if (sink) {
        if (auto err = ParseValue(value_, depth)) return err;
        // After its first error the sink gets no more members, but the rest of the text is still
        // parsed and checked. key_ and value_ are overwritten by the next member, so the sink has
        // to take what it wants to keep before it returns.
        if (!sink_err_) sink_err_ = sink->Member(key_, value_);
      } else {
        // A repeated key makes a second member; neither replaces the other.
        out.members().emplace_back(std::move(key), Value());
        if (auto err = ParseValue(out.members().back().second, depth)) return err;
      }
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
  const ParseOptions& opts_;
  size_t pos_ = 0;
  MemberSink* sink_ = nullptr;
  errors::Error sink_err_;
  std::string key_;  // the sink's member, reused
  Value value_;
};

errors::Result<Value> Parse(std::string_view text, const ParseOptions& options) {
  Value v;
  if (auto err = Parser(text, options).Run(v, nullptr)) return err;
  return v;
}

// Members go out as they are read, so a sink may have had some before a later syntax error fails
// the call. The type returned tells an object from another value, whose content is dropped with v.
errors::Result<Value::Type> ParseMembers(std::string_view text, MemberSink& sink,
                                         const ParseOptions& options) {
  Value v;
  if (auto err = Parser(text, options).Run(v, &sink)) return err;
  return v.type();
}

namespace {

// At most this many quotes in a plain object; one with more members is the
// full reader's.
constexpr size_t kMaxPlainQuotes = 128;

// The quotes of text in order, when it holds no backslash and no control
// character; high tells whether it holds bytes from 0x80.
bool FindQuotes(std::string_view text, uint32_t* quotes, size_t& n, bool& high) {
  n = 0;
  high = false;
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  for (; i + 16 <= text.size(); i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // The unsigned minimum with 0x1F equals the byte just when the byte is at most 0x1F. A signed
    // comparison would take bytes from 0x80 for negative numbers and so for control characters.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, last_control), x);
    if (_mm_movemask_epi8(_mm_or_si128(control, _mm_cmpeq_epi8(x, backslash))) != 0) return false;
    high = high || _mm_movemask_epi8(x) != 0;
    // One bit for each quote, lowest first; q &= q - 1 clears the one just used. A mask of binary
    // 1010 gives i + 1, then i + 3.
    for (auto q = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, quote))); q != 0;
         q &= q - 1) {
      if (n == kMaxPlainQuotes) return false;
      quotes[n++] = static_cast<uint32_t>(i + static_cast<size_t>(std::countr_zero(q)));
    }
  }
#endif
  for (; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\' || c < 0x20) return false;
    high = high || c >= 0x80;
    if (c == '"') {
      if (n == kMaxPlainQuotes) return false;
      quotes[n++] = static_cast<uint32_t>(i);
    }
  }
  return true;
}

// text[from, to) is blanks around the one byte `want`.
inline bool Joint(std::string_view text, size_t from, size_t to, char want) {
  // Only spaces count as blanks: a tab or line end has already made FindQuotes fail.
  if (to == from + 1) return text[from] == want;  // compact text
  while (from < to && text[from] == ' ') ++from;
  if (from == to || text[from] != want) return false;
  ++from;
  while (from < to && text[from] == ' ') ++from;
  return from == to;
}

}  // namespace

// False means only that this reader can't decide, not that the text is bad JSON, and some values
// may be set by then. values needs a place for every key, and the views given out point into text.
bool PlainStringMembers(std::string_view text, std::span<const std::string_view> keys,
                        std::span<std::optional<std::string_view>> values) {
  for (auto& v : values) v.reset();
  // Bounds the quotes' offsets too.
  if (text.size() > UINT32_MAX) return false;
  uint32_t q[kMaxPlainQuotes];
  size_t n = 0;
  bool high = false;
  if (!FindQuotes(text, q, n, high)) return false;
  // Without backslashes every quote opens or closes a string; bytes that are
  // not UTF-8 would read as U+FFFD, and outside strings fail the joints.
  if (high && !utf8::Valid(text)) return false;
  if (n == 0) {
    size_t open = text.find('{');
    return open != std::string_view::npos && Joint(text, 0, open + 1, '{') &&
           Joint(text, open + 1, text.size(), '}');
  }
  // Four quotes to a member: in {"a":"b"} they are at 1, 3, 5 and 7, so the key is text[2, 3), the
  // value text[6, 7), and the joints are bytes 0, 4 and 8. A value that isn't a string spoils the
  // count or a joint.
  if (n % 4 != 0 || !Joint(text, 0, q[0], '{')) return false;
  size_t next = 0;  // members mostly come in the order of the keys
  for (size_t m = 0; m < n; m += 4) {
    std::string_view key(text.data() + q[m] + 1, q[m + 1] - q[m] - 1);
    size_t i = next < keys.size() && keys[next] == key ? next : 0;
    while (i < keys.size() && keys[i] != key) ++i;
    // A key that matches only without regard to case, or not at all, is the
    // full reader's to place.
    if (i == keys.size()) return false;
    next = i + 1;
    if (!Joint(text, q[m + 1] + 1, q[m + 2], ':')) return false;
    // A repeated key overwrites, so the last one counts.
    values[i] = std::string_view(text.data() + q[m + 2] + 1, q[m + 3] - q[m + 2] - 1);
    bool last = m + 4 == n;
    if (!Joint(text, q[m + 3] + 1, last ? text.size() : q[m + 4], last ? '}' : ',')) {
      return false;
    }
  }
  return true;
}

errors::Result<int64_t> ToInt64(std::string_view literal) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (ec == std::errc::result_out_of_range) {
    return errors::New("number out of the range of a 64-bit integer");
  }
  // from_chars stops at the first byte that doesn't fit, so "1.0" and "1e3" end early and are
  // refused.
  if (ec != std::errc() || p != literal.data() + literal.size()) {
    return errors::New("number is not an integer");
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
    // mag becomes the power of ten of the first digit that is not 0: 1234 gives 3, 0.00012 gives
    // -4. With the exponent added, 1e-400 comes to -400 and reads as zero, while 1e400 comes to
    // 400 and is an error.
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
      if (!ev.empty() && ev[0] == '+') ev.remove_prefix(1);
      if (std::from_chars(ev.data(), ev.data() + ev.size(), e).ec != std::errc()) {
        // The exponent doesn't fit a long. Half the limit keeps its sign and leaves room to add
        // mag without overflow.
        e = ev.starts_with('-') ? std::numeric_limits<long>::min() / 2
                                : std::numeric_limits<long>::max() / 2;
      }
    }
    if (!seen || mag + e < 0) return neg ? -0.0 : 0.0;
    return errors::New("number out of the range of a 64-bit float");
  }
  if (ec != std::errc() || p != end) return errors::New("invalid number");
  return v;
}

// Beyond ASCII only the two signs that fold to ASCII letters are matched; É and é stay different.
bool EqualFold(std::string_view a, std::string_view b) {
  auto fold = [](char32_t r) -> char32_t {
    if (r >= 'A' && r <= 'Z') return r + ('a' - 'A');
    if (r == 0x212A) return 'k';  // Kelvin sign
    if (r == 0x017F) return 's';  // long s
    return r;
  };
  // Each side has its own index, as equal characters may differ in length: the Kelvin sign takes
  // three bytes, k one.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    auto [ra, na] = utf8::Decode(a, i);
    auto [rb, nb] = utf8::Decode(b, j);
    if (fold(ra) != fold(rb)) return false;
    i += na;
    j += nb;
  }
  return i == a.size() && j == b.size();
}

// An exact match anywhere wins over an earlier one that differs in case: with keys ID and id, "id"
// gives 1. No match gives -1.
int FieldIndex(std::span<const std::string_view> keys, std::string_view key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    if (EqualFold(keys[i], key)) return static_cast<int>(i);
  }
  return -1;
}

const Value* Field(const Value& object, std::string_view key) { return Fields(object, {key})[0]; }

// Names the kind of v, never its content.
errors::Error UnmarshalError(const Value& v, std::string_view field, std::string_view want) {
  return errors::Errorf("cannot unmarshal {} into field {} of type {}", TypeName(v), field, want);
}

}  // namespace json
