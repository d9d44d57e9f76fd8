// UTF-8 decoding as the matcher reads paths and patterns: an invalid byte
// reads as U+FFFD of width 1.
#pragma once

#include <string_view>

namespace ignore {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Decoded {
  char32_t rune;
  size_t width;  // 0 only at the end of text
};

inline Decoded DecodeRune(std::string_view s, size_t pos) {
  // Width 0 doesn't advance, so a loop over the text has to stop at its end by itself.
  if (pos >= s.size()) return {kRuneError, 0};
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[pos + k]); };
  unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  size_t left = s.size() - pos;
  // The bound is tested before the byte is read, so a sequence cut off by the end of text fails
  // here instead of reading past it.
  auto cont = [&](size_t k) { return k < left && (b(k) & 0xC0) == 0x80; };
  // Lead bytes C0 and C1 could only spell values below 0x80 in two bytes, so they are left out. C3
  // A9 gives (3 << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF && cont(1)) {
    return {static_cast<char32_t>(((c & 0x1F) << 6) | (b(1) & 0x3F)), 2};
  }
  if (c >= 0xE0 && c <= 0xEF && cont(1) && cont(2)) {
    char32_t r = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Overlong forms and surrogates are refused.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) return {r, 3};
    return {kRuneError, 1};
  }
  if (c >= 0xF0 && c <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    if (r >= 0x10000 && r <= 0x10FFFF) return {r, 4};
  }
  return {kRuneError, 1};
}

inline bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Decoded d = DecodeRune(s, i);
    // Width 1 marks a bad byte; an encoded U+FFFD decodes with width 3.
    if (d.rune == kRuneError && d.width == 1 && !(s.substr(i, 3) == "\xEF\xBF\xBD")) {
      return false;
    }
    i += d.width;
  }
  return true;
}

}  // namespace ignore
