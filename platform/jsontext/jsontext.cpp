/*
 * Writes and reads JSON through nlohmann's insertion-ordered values. Marshal and MarshalIndent
 * share one recursive Append, which spells strings, objects and arrays itself and leaves the other
 * values to the library's dump. Parse turns the library's exceptions into returned errors. Field
 * and TypeName only inspect a value, and the pointer Field returns leads into the object it was
 * given, so it must not outlive that object or a change to its members.
 */
#include "platform/jsontext/jsontext.h"

#include <fmt/format.h>

#include "platform/utf8/utf8.h"

namespace jsontext {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Strings do not go through the library's dump because, by default, it throws on invalid UTF-8 and
// leaves '<', '>' and '&' as they are.
void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default:
          if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out.append("\\u00");
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    const size_t n = utf8::ValidLength(s, i);
    if (n == 0) {
      out.append("\\ufffd");
      ++i;
      continue;
    }
    std::string_view seq = s.substr(i, n);
    if (seq == "\xE2\x80\xA8") {
      out.append("\\u2028");
    } else if (seq == "\xE2\x80\xA9") {
      out.append("\\u2029");
    } else {
      out.append(seq);
    }
    i += n;
  }
  out.push_back('"');
}

struct Layout {
  bool indented;
  std::string_view prefix, indent;
};

// The prefix is written even at depth 0, where the outermost closing bracket goes.
void NewLine(std::string& out, const Layout& l, int depth) {
  out.push_back('\n');
  out.append(l.prefix);
  for (int i = 0; i < depth; ++i) out.append(l.indent);
}

void Append(std::string& out, const Value& v, const Layout& l, int depth) {
  switch (v.type()) {
    case Value::value_t::string:
      AppendString(out, v.get_ref<const std::string&>());
      return;
    case Value::value_t::object: {
      if (v.empty()) {
        out.append("{}");
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out.push_back(',');
        first = false;
        if (l.indented) NewLine(out, l, depth + 1);
        AppendString(out, key);
        out.append(l.indented ? ": " : ":");
        Append(out, item, l, depth + 1);
      }
      if (l.indented) NewLine(out, l, depth);
      out.push_back('}');
      return;
    }
    case Value::value_t::array: {
      if (v.empty()) {
        out.append("[]");
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& item : v) {
        if (!first) out.push_back(',');
        first = false;
        if (l.indented) NewLine(out, l, depth + 1);
        Append(out, item, l, depth + 1);
      }
      if (l.indented) NewLine(out, l, depth);
      out.push_back(']');
      return;
    }
    // Null, booleans and numbers contain no text to escape, so the library's compact form serves
    // both layouts.
    default:
      out.append(v.dump());
  }
}

}  // namespace

std::string Marshal(const Value& v) {
  std::string out;
  Append(out, v, {false, "", ""}, 0);
  return out;
}

std::string MarshalIndent(const Value& v, std::string_view prefix, std::string_view indent) {
  std::string out;
  Append(out, v, {true, prefix, indent}, 0);
  return out;
}

errors::Result<Value> Parse(std::string_view text) {
  // Text that is empty or all white space gets the short reason here, before the library can word
  // it in its own way.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return errors::New("unexpected end of JSON input");
  }
  try {
    return Value::parse(text);
  } catch (const Value::parse_error& e) {
    // The library's text starts with its own "[json.exception...] " tag and
    // repeats the position; keep the reason.
    std::string what = e.what();
    size_t at = what.find(": ");
    std::string reason = at == std::string::npos ? what : what.substr(at + 2);
    return errors::Errorf("{} at offset {}", reason, e.byte);
  } catch (const std::exception& e) {
    // Takes failures that are not parse_error, such as the out_of_range the library throws for
    // 1e999, a number too large for a double.
    return errors::New(e.what());
  }
}

const Value* Field(const Value& object, std::string_view key) {
  // Folds A to Z only, whatever the locale. Bytes of non-ASCII letters must match exactly.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  auto same = [&](std::string_view a) {
    if (a.size() != key.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (lower(a[i]) != lower(key[i])) return false;
    }
    return true;
  };
  const Value* found = nullptr;
  if (!object.is_object()) return nullptr;
  for (const auto& [k, v] : object.items()) {
    // There is no early exit, so the last match wins even over an earlier exact one: looking up
    // "Name" in {"Name":1,"name":2} gives 2.
    if (same(k)) found = &v;
  }
  return found;
}

std::string_view TypeName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return "bool";
    case Value::value_t::string:
      return "string";
    case Value::value_t::array:
      return "array";
    case Value::value_t::object:
      return "object";
    // The library keeps signed, unsigned and floating-point numbers as separate types; all three
    // share this name.
    default:
      return "number";
  }
}

}  // namespace jsontext
