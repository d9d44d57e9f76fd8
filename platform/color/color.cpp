#include "platform/color/color.h"

#include <fmt/format.h>

namespace color {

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
