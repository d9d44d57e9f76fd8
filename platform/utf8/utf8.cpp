#include "platform/utf8/utf8.h"

#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace utf8 {

size_t SkipPrintableWords(std::string_view s, size_t i, char a, char b, char c) {
#if defined(__SSE2__)
  {
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F);
    while (i + 16 <= s.size()) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
      // Signed, the bytes from 0x80 are below the blank too.
      __m128i stop = _mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, va));
      stop = _mm_or_si128(stop, _mm_or_si128(_mm_cmpeq_epi8(x, vb), _mm_cmpeq_epi8(x, vc)));
      if (auto m = static_cast<unsigned>(_mm_movemask_epi8(stop))) {
        return i + static_cast<size_t>(std::countr_zero(m));
      }
      i += 16;
    }
  }
#endif
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  auto spread = [](char ch) { return kOnes * static_cast<unsigned char>(ch); };
  const uint64_t ra = spread(a), rb = spread(b), rc = spread(c);
  while (i + 8 <= s.size()) {
    uint64_t x;
    std::memcpy(&x, s.data() + i, 8);
    // From 0x7F (a carry out of 0xFF only marks a word marked already), below
    // 0x20, or one of the three.
    uint64_t stop = (x | (x + kOnes)) & kHigh;
    stop |= (x - kOnes * 0x20) & ~x & kHigh;
    stop |= has_zero(x ^ ra) | has_zero(x ^ rb) | has_zero(x ^ rc);
    if (stop) {
      // Only a byte marked already can mark the bytes after it, so the
      // lowest mark is exact: in memory order, the first byte to stop on.
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<size_t>(std::countr_zero(stop)) / 8;
      }
      return i;
    }
    i += 8;
  }
  return i;
}

bool Valid(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = ValidLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) i += Decode(s, i).width;
  return n;
}

void Append(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

}  // namespace utf8
