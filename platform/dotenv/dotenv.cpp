/*
 * Reads NAME=value text into a map, one line after another. Parse cuts out a line, skips it if
 * blank or a comment, strips any trailing comment and splits the rest; Name cleans the left part,
 * while Value settles the quoting and has Expand replace references. Expansion reads the map built
 * so far, so the order of lines matters. The first error ends the parse and no partial map is
 * returned.
 */
#include "platform/dotenv/dotenv.h"

#include <fmt/core.h>

namespace dotenv {

namespace {

constexpr size_t npos = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view TrimLine(std::string_view s) {
  auto space = [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Where the quoted part opened at `open` closes, or npos. Inside double
// quotes a backslash hides the character after it.
size_t ClosingQuote(std::string_view line, size_t open) {
  const char quote = line[open];
  for (size_t j = open + 1; j < line.size(); ++j) {
    if (quote == '"' && line[j] == '\\') {
      // Steps over the hidden character, so the middle quote of "a\"b" does not close it. A
      // backslash at the very end moves j past the line, and the result is npos.
      ++j;
      continue;
    }
    if (line[j] == quote) return j;
  }
  return npos;
}

// The line up to its first "#" outside a closed quoted part. A quote that
// never closes is an ordinary character, so an apostrophe in an unquoted
// value does not swallow the comment after it.
std::string_view StripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '#') return line.substr(0, i);
    if (c == '\'' || c == '"') {
      size_t close = ClosingQuote(line, i);
      // Continues after the closing quote, which keeps any "#" between the two.
      if (close != npos) i = close;
    }
  }
  return line;
}

std::string Lookup(const std::map<std::string, std::string>& vars, std::string_view name) {
  auto it = vars.find(std::string(name));
  return it == vars.end() ? std::string() : it->second;
}

// The value with its references replaced; inside double quotes also the
// escapes read.
std::string Expand(std::string_view v, const std::map<std::string, std::string>& vars,
                   bool double_quoted) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '\\' && i + 1 < v.size()) {
      const char next = v[i + 1];
      // Read in both modes, and the "$" is consumed here so that it cannot start a reference.
      if (next == '$') {
        out += '$';
        ++i;
      } else if (double_quoted) {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
        ++i;
      } else {
        // Only the backslash is copied; the next character gets its own turn. Unquoted \\$H
        // therefore becomes \$H.
        out += c;
      }
      continue;
    }
    // Stops a value from growing further once it is over the limit. The shortened result is still
    // too long, so Parse refuses it.
    if (out.size() > kMaxValueLength) return out;
    if (c == '$' && i + 1 < v.size()) {
      if (v[i + 1] == '{') {
        size_t j = i + 2;
        while (j < v.size() && IsNameChar(v[j])) ++j;
        // Needs at least one name character and the closing brace; otherwise, as in ${} or ${A,
        // the "$" is copied as plain text.
        if (j > i + 2 && j < v.size() && v[j] == '}') {
          out += Lookup(vars, v.substr(i + 2, j - i - 2));
          i = j;
          continue;
        }
      } else {
        size_t j = i + 1;
        while (j < v.size() && IsNameChar(v[j])) ++j;
        if (j > i + 1) {
          out += Lookup(vars, v.substr(i + 1, j - i - 1));
          // j is already past the name, so step back one for the loop's increment: $H/bin goes on
          // at "/".
          i = j - 1;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

std::string Value(std::string_view raw, const std::map<std::string, std::string>& vars) {
  std::string_view v = TrimBlanks(raw);
  // The size check keeps a lone quote from serving as both opening and closing quote.
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    return std::string(v.substr(1, v.size() - 2));
  }
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    return Expand(v.substr(1, v.size() - 2), vars, true);
  }
  return Expand(v, vars, false);
}

std::string Name(std::string_view raw) {
  std::string_view k = TrimBlanks(raw);
  // "exporter" is a name of its own; only the keyword goes.
  constexpr std::string_view kExport = "export";
  // The strict size comparison also keeps the index after the keyword in range.
  if (k.size() > kExport.size() && k.starts_with(kExport) && IsBlank(k[kExport.size()])) {
    k = TrimBlanks(k.substr(kExport.size()));
  }
  return std::string(k);
}

}  // namespace

errors::Result<std::map<std::string, std::string>> Parse(std::string_view text) {
  std::map<std::string, std::string> vars;
  // An editor on Windows may start the file with a byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  size_t pos = 0;
  size_t line_number = 0;
  size_t total = 0;  // of the values held
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == npos ? npos : end - pos);
    pos = end == npos ? text.size() : end + 1;
    ++line_number;
    // Dropped before the length check, so both kinds of line end allow the same length.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLineLength) {
      return errors::Errorf("line {} is longer than {} bytes", line_number, kMaxLineLength);
    }
    const std::string_view trimmed = TrimLine(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;

    line = StripComment(line);
    const size_t eq = line.find('=');
    const size_t colon = line.find(':');
    const size_t sep = colon != npos && (eq == npos || colon < eq) ? colon : eq;
    if (sep == npos) return errors::New("Can't separate key from value");
    std::string name = Name(line.substr(0, sep));
    // Expanded before the entry is touched, so P=$P:b still sees the earlier P.
    std::string value = Value(line.substr(sep + 1), vars);
    if (value.size() > kMaxValueLength) {
      return errors::Errorf("the value of line {} is longer than {} bytes", line_number,
                            kMaxValueLength);
    }
    std::string& held = vars[std::move(name)];
    // A new name starts with an empty entry and adds its full size; a repeated one first gives
    // back its old size. That size is already in total, so the unsigned subtraction cannot wrap.
    total = total - held.size() + value.size();
    if (total > kMaxTotalLength) {
      return errors::Errorf("the values up to line {} are longer than {} bytes together",
                            line_number, kMaxTotalLength);
    }
    held = std::move(value);
  }
  return vars;
}

}  // namespace dotenv
