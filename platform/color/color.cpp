/*
 * Builds SGR sequences and measures text that contains them. VisibleWidth steps over whatever
 * EscapeLength recognises and counts columns for the rest; the painting functions and Writer emit
 * codes only when enabled.
 */
#include "platform/color/color.h"

#include <fmt/core.h>

#include "platform/utf8/utf8.h"

namespace color {

size_t EscapeLength(std::string_view text, size_t i) {
  // An ESC that ends the text gives 0 here; VisibleWidth then drops it as a control character.
  if (i >= text.size() || text[i] != '\x1b' || i + 1 >= text.size()) return 0;
  if (text[i + 1] != '[') return 2;
  size_t j = i + 2;
  while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7e)) ++j;
  // For "\x1b[0m" at 0, j stops at 3 and the length is 4. Without a final byte the rest of the
  // text counts as the sequence.
  return j < text.size() ? j + 1 - i : text.size() - i;
}

size_t VisibleWidth(std::string_view text) {
  size_t w = 0;
  for (size_t i = 0; i < text.size();) {
    if (size_t n = EscapeLength(text, i)) {
      i += n;
      continue;
    }
    auto r = utf8::Decode(text, i);
    // r.width is the number of bytes consumed, not columns.
    i += r.width;
    if (r.value < 0x20 || r.value == 0x7f) continue;
    // A byte that is not UTF-8 reads as U+FFFD: one column.
    w += static_cast<size_t>(utf8::RuneWidth(r.value));
  }
  return w;
}

std::string Sgr(int code) { return fmt::format("\x1b[{}m", code); }

std::string Fg256(int n) { return fmt::format("\x1b[38;5;{}m", n); }

std::string Paint(std::string_view text, std::initializer_list<int> codes, bool enabled) {
  if (!enabled) return std::string(text);
  std::string out;
  for (int c : codes) out += Sgr(c);
  out.append(text);
  out += Sgr(kReset);
  return out;
}

std::string Paint256(std::string_view text, int fg, bool enabled) {
  if (!enabled) return std::string(text);
  return Fg256(fg) + std::string(text) + Sgr(kReset);
}

errors::Error Writer::Set(std::initializer_list<int> codes) {
  if (!enabled_) return {};
  std::string s;
  for (int c : codes) s += Sgr(c);
  return out_.Write(s);
}

errors::Error Writer::Set256(int fg) {
  if (!enabled_) return {};
  return out_.Write(Fg256(fg));
}

}  // namespace color
