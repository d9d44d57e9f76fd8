#include "platform/strconv/quote.h"

#include <array>

#include "platform/strconv/escape.h"
#include "platform/utf8/utf8.h"

namespace strconv {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// What the one escaper below is asked to do.
struct Style {
  bool quoted;        // in double quotes, with \" \\ \n \r \t; else see lines
  bool text;          // valid UTF-8 stays (but for Unshown); else every byte >= 0x80 is escaped
  bool go_letters;    // \a \b \f \v as well
  bool single_quote;  // \' as well
  bool octal;         // \NNN rather than \xNN
  bool lines;         // unquoted: tab, line feed and a CR right before one stay
};

constexpr Style kQuote{true, true, true, false, false, false};
constexpr Style kQuoteBytes{true, false, false, false, false, false};
constexpr Style kQuoteOctal{true, false, false, true, true, false};
constexpr Style kEscapeControls{false, true, false, false, false, true};
constexpr Style kEscapeLine{false, true, false, false, false, false};

bool IsC1(char32_t r) { return r >= 0x80 && r < 0xA0; }

// Characters a reader would not see as themselves, beyond the C1 controls.
bool Unshown(char32_t r) {
  return IsC1(r) || r == 0xAD || r == 0x2028 || r == 0x2029 || r == 0xFEFF ||
         (r >= 0xE000 && r < 0xF900);
}

void AppendByte(std::string& out, unsigned char b, const Style& style) {
  out += '\\';
  if (style.octal) {
    out += static_cast<char>('0' + (b >> 6));
    out += static_cast<char>('0' + ((b >> 3) & 7));
    out += static_cast<char>('0' + (b & 7));
  } else {
    out += 'x';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
}

void AppendRune(std::string& out, char32_t r) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 15];
}

// The letter after the backslash for c, or 0 when c has none in style.
char Letter(unsigned char c, const Style& style) {
  if (!style.quoted) return 0;
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    case '\'':
      return style.single_quote ? '\'' : 0;
    case '\a':
      return style.go_letters ? 'a' : 0;
    case '\b':
      return style.go_letters ? 'b' : 0;
    case '\f':
      return style.go_letters ? 'f' : 0;
    case '\v':
      return style.go_letters ? 'v' : 0;
    default:
      return 0;
  }
}

// The bytes that stay as they are, one table a kind of style: printable
// ASCII but for the quotes and the backslash in quotes; printable ASCII,
// tab and line feed without. A table lookup a byte keeps the common run
// of plain text cheap.
using PlainTable = std::array<bool, 256>;
constexpr PlainTable MakePlain(bool quoted, bool lines) {
  PlainTable t{};
  for (int b = 0x20; b < 0x7F; ++b) t[b] = true;
  if (quoted) {
    t['"'] = t['\\'] = t['\''] = false;
  } else if (lines) {
    t['\t'] = t['\n'] = true;
  }
  return t;
}
constexpr PlainTable kPlainQuoted = MakePlain(true, false);
constexpr PlainTable kPlainLines = MakePlain(false, true);
constexpr PlainTable kPlainLine = MakePlain(false, false);

void AppendEscaped(std::string& out, std::string_view s, const Style& style) {
  const PlainTable& plain = style.quoted ? kPlainQuoted : style.lines ? kPlainLines : kPlainLine;
  // NUL is never plain: no stop byte at all.
  const char q1 = style.quoted ? '"' : '\0', q2 = style.quoted ? '\\' : '\0',
             q3 = style.quoted ? '\'' : '\0';
  for (size_t i = 0; i < s.size();) {
    // A run of bytes that stay, appended at once.
    // Short texts are looked at byte by byte at once.
    size_t run = s.size() - i >= 8 ? utf8::SkipPrintableWords(s, i, q1, q2, q3) : i;
    while (run < s.size() && plain[static_cast<unsigned char>(s[run])]) ++run;
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80 && style.text) {
      if (size_t n = utf8::ValidLength(s, i); n > 0) {
        char32_t r = utf8::Decode(s, i).value;
        if (style.quoted ? Unshown(r) : IsC1(r)) {
          AppendRune(out, r);
        } else {
          out.append(s.substr(i, n));
        }
        i += n;
        continue;
      }
    }
    if (char letter = Letter(c, style)) {
      out += '\\';
      out += letter;
    } else if ((c >= 0x20 && c < 0x7F) || (style.lines && (c == '\t' || c == '\n'))) {
      out += static_cast<char>(c);
    } else if (style.lines && c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      // Part of the line end, as a file written on Windows has it.
      out += static_cast<char>(c);
    } else {
      AppendByte(out, c, style);
    }
    ++i;
  }
}

std::string Quoted(std::string_view s, const Style& style) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  AppendEscaped(out, s, style);
  out += '"';
  return out;
}

}  // namespace

std::string Quote(std::string_view s) { return Quoted(s, kQuote); }

std::string QuoteBytes(std::string_view s) { return Quoted(s, kQuoteBytes); }

std::string QuoteOctal(std::string_view s) { return Quoted(s, kQuoteOctal); }

std::string EscapeControls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, kEscapeControls);
  return out;
}

void AppendEscapeControls(std::string& out, std::string_view s) {
  AppendEscaped(out, s, kEscapeControls);
}

std::string EscapeLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AppendEscaped(out, s, kEscapeLine);
  return out;
}

void AppendEscapeLine(std::string& out, std::string_view s) { AppendEscaped(out, s, kEscapeLine); }

std::string Excerpt(std::string_view s, size_t limit, bool longer) {
  bool cut = longer;
  if (s.size() > limit) {
    size_t end = limit;
    // Back to the start of the character that crosses the limit.
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s = s.substr(0, end);
    cut = true;
  }
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  // Shown inside a one-line error.
  std::string out = EscapeLine(s);
  if (cut) out += "...";
  return out;
}

}  // namespace strconv
