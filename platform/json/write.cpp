/*
 * Turns JSON values into text, compact or indented, and doubles into number text. The public
 * writers share one recursive Append, steered by a Layout passed down unchanged while the depth
 * grows by one per nesting level. All output is appended to a single string, with string values
 * and object keys going through AppendString. FormatNumber stands apart: the writers never call it
 * and copy the text a number value already carries.
 */
#include <charconv>
#include <cmath>

#include "platform/json/json.h"
#include "platform/utf8/utf8.h"

namespace json {

void AppendString(std::string& out, std::string_view s, bool escape_html) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool html = c == '<' || c == '>' || c == '&';
      // Plain ASCII is copied as it is, including 0x7f. The three HTML characters leave this path
      // only when escape_html is set.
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
    // The length tells a bad byte from a real U+FFFD in the input. The real one takes three bytes,
    // so it falls through to the last branch and is copied.
    if (r == utf8::kReplacement && n == 1) {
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
  // Zero is excluded because it would pass the a < 1e-6 test. 1e20 is written out with its twenty
  // zeros, while 1e21 stays 1e+21.
  bool exp = a != 0 && (a < 1e-6 || a >= 1e21);
  // The shortest digits that read back as v, from the exponent form; the
  // fixed form is spelled from the same digits (padding with zeros, never
  // printing the exact binary value's further digits).
  char buf[64];
  // The longest shortest-form double takes 24 characters, as in -1.7976931348623157e+308, so the
  // buffer cannot run out and res.ec needs no check.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  if (exp) {
    // A one-digit negative exponent is written without its padding zero.
    size_t n = sci.size();
    // to_chars writes at least two exponent digits, so 1e-07 becomes 1e-7 while 1e-10 is left
    // alone. Positive exponents reaching this point are 21 or more and have no padding.
    if (n >= 4 && sci[n - 4] == 'e' && sci[n - 3] == '-' && sci[n - 2] == '0') sci.erase(n - 2, 1);
    return sci;
  }
  size_t e = sci.find('e');
  std::string sign = sci[0] == '-' ? "-" : "";
  std::string digits;
  // Collects the digits without sign or point: -12.5 arrives as -1.25e+01 and yields sign "-",
  // digits "125" and exponent 1.
  for (size_t i = sign.size(); i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = std::stoi(sci.substr(e + 1));
  // Negative zero keeps its sign and is written -0.
  if (digits == "0") return sign + "0";
  std::string out;
  if (exponent >= 0) {
    // The integer part has exponent + 1 digits. 1500 has digits 15 and length 4, so two zeros are
    // added; 12.5 has digits 125 and length 2, so the point goes after 12.
    size_t int_len = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= int_len) {
      out = digits + std::string(int_len - digits.size(), '0');
    } else {
      out = digits.substr(0, int_len) + "." + digits.substr(int_len);
    }
  } else {
    // 0.00125 has digits 125 and exponent -3, which gives two zeros after the point. The exponent
    // form has taken anything below 1e-6, so there are at most five.
    out = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  }
  return sign + out;
}

namespace {

// The two views are not owned: the caller's strings must outlive the Append call. They are read
// only when indented is set.
struct Layout {
  bool indented = false;
  std::string_view prefix, indent;
  bool escape_html = false;
};

void NewLine(std::string& out, const Layout& l, int depth) {
  out += '\n';
  out.append(l.prefix);
  for (int i = 0; i < depth; ++i) out.append(l.indent);
}

// depth is the level of v itself. Its children start their lines at depth + 1 and the closing
// bracket returns to depth.
void Append(std::string& out, const Value& v, const Layout& l, int depth) {
  switch (v.type()) {
    case Value::Type::kNull:
      out += "null";
      return;
    case Value::Type::kBool:
      out += v.boolean() ? "true" : "false";
      return;
    case Value::Type::kNumber:
      out += v.text();
      return;
    case Value::Type::kString:
      AppendString(out, v.text(), l.escape_html);
      return;
    case Value::Type::kArray: {
      // Handled before the brackets are opened, since the indented form would otherwise put a line
      // break between them.
      if (v.items().empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v.items()) {
        if (!first) out += ',';
        first = false;
        if (l.indented) NewLine(out, l, depth + 1);
        Append(out, e, l, depth + 1);
      }
      if (l.indented) NewLine(out, l, depth);
      out += ']';
      return;
    }
    case Value::Type::kObject: {
      if (v.members().empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [k, e] : v.members()) {
        if (!first) out += ',';
        first = false;
        if (l.indented) NewLine(out, l, depth + 1);
        AppendString(out, k, l.escape_html);
        out += l.indented ? ": " : ":";
        Append(out, e, l, depth + 1);
      }
      if (l.indented) NewLine(out, l, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

void AppendValue(std::string& out, const Value& v, bool escape_html) {
  Append(out, v, Layout{false, "", "", escape_html}, 0);
}

std::string Write(const Value& v, bool escape_html) {
  std::string out;
  AppendValue(out, v, escape_html);
  return out;
}

std::string WriteIndented(const Value& v, std::string_view prefix, std::string_view indent,
                          bool escape_html) {
  std::string out;
  Append(out, v, Layout{true, prefix, indent, escape_html}, 0);
  return out;
}

}  // namespace json
