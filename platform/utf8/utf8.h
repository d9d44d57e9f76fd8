// UTF-8: decoding with the replacement character for bad bytes, validity,
// and encoding. The one implementation every package uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t value;
  size_t width;  // bytes taken; 0 only at the end of the text
};

// The character at s[i]. Bytes that do not start a well-formed sequence
// (overlong forms, encoded surrogates, beyond U+10FFFF, cut short) read as
// U+FFFD of width 1; at or past the end, U+FFFD of width 0.
inline Rune Decode(std::string_view s, size_t i) {
  if (i >= s.size()) return {kReplacement, 0};
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  size_t n;
  char32_t r, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kReplacement, 1};
  }
  if (n > s.size() - i) return {kReplacement, 1};
  for (size_t k = 1; k < n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return {kReplacement, 1};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kReplacement, 1};
  return {r, n};
}

// How many bytes a sequence that starts with lead takes (1 to 4); 1 for a
// byte that starts no sequence. For reading a character from a stream.
inline size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// The length of the well-formed sequence at s[i] (1 for ASCII), or 0 where
// the bytes there are not UTF-8.
inline size_t ValidLength(std::string_view s, size_t i) {
  Rune r = Decode(s, i);
  if (r.width != 1 || r.value != kReplacement) return r.width;
  return 0;  // a lone byte read as U+FFFD is never a real U+FFFD (3 bytes)
}

// From i, past the bytes of s that are printable ASCII (0x20..0x7E) and
// none of a, b or c, many at a time: never past the first other byte, and
// on it unless it lies in the last 8 bytes, where a scan that looks at each
// byte must take over. For the fast runs of plain text in parsers and
// escapers.
size_t SkipPrintableWords(std::string_view s, size_t i, char a, char b, char c);

// True when all of s is well-formed UTF-8.
bool Valid(std::string_view s);

// The number of characters in s, each byte that is not UTF-8 counting as one.
size_t RuneCount(std::string_view s);

// The columns r takes on a terminal: 2 for East Asian wide and fullwidth
// characters, 0 for combining marks, else 1 (controls are the caller's).
int RuneWidth(char32_t r);

// Appends the encoding of r (which must be at most U+10FFFF).
void Append(std::string& out, char32_t r);

}  // namespace utf8
