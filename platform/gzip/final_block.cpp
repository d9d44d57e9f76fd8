#include "platform/gzip/final_block.h"

#include <array>
#include <bit>
#include <cstring>

namespace gzip::block {
namespace {

constexpr int kMaxBits = 15;
// The first bits of a code look up its table entry; longer codes, rare
// by their nature, are read bit by bit.
constexpr int kLitBits = 12;
constexpr int kDistBits = 10;

constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<uint8_t, 30> kDistExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// An entry: the bits its symbol takes with the extra bits after it (low
// six), and what the symbol is (above). Zero: read the code bit by bit.
enum Kind : uint16_t { kSlow = 0, kLiteral = 1, kLength = 2, kEnd = 3 };
constexpr uint16_t Entry(Kind kind, unsigned bits) {
  return static_cast<uint16_t>(kind << 6 | bits);
}

// Little-endian bits of the stream, read ahead into a 64-bit word. Past
// the end it reads zeros, a few bytes of them at most.
class Bits {
 public:
  Bits(const unsigned char* s, size_t n) : begin_(s), p_(s), end_(s + n) {}

  unsigned Count() const { return count_; }
  // At least 56 bits are in the word afterwards; false once the reads
  // are well past the end.
  bool Refill() {
    if (end_ - p_ >= 8) {
      uint64_t w;
      std::memcpy(&w, p_, sizeof w);
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
      // The bits above count_ are those of p_ already, so or-ing them in
      // again changes nothing.
      buf_ |= w << count_;
      p_ += (63 - count_) >> 3;
      count_ |= 56;
      return true;
    }
    while (count_ <= 56) {
      uint64_t b = 0;
      if (p_ < end_) {
        b = *p_++;
      } else {
        ++past_;
      }
      buf_ |= b << count_;
      count_ += 8;
    }
    return past_ <= 16;
  }
  uint64_t Peek() const { return buf_; }
  void Consume(unsigned n) {
    buf_ >>= n;
    count_ -= n;
  }
  unsigned Take(unsigned n) {
    unsigned v = static_cast<unsigned>(buf_ & ((uint64_t{1} << n) - 1));
    Consume(n);
    return v;
  }
  uint64_t Position() const { return (static_cast<uint64_t>(p_ - begin_) + past_) * 8 - count_; }
  void Seek(size_t byte) {
    p_ = begin_ + byte;
    buf_ = 0;
    count_ = 0;
    past_ = 0;
  }

 private:
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  uint64_t buf_ = 0;
  unsigned count_ = 0;
  size_t past_ = 0;
};

// A canonical Huffman code, kept as counts per length and symbols in code
// order, with a lookup table of its first table_bits bits.
template <int kTableBits>
struct Code {
  std::array<uint16_t, kMaxBits + 1> count{};
  std::array<uint16_t, 320> symbol{};
  std::array<uint16_t, 1u << kTableBits> table{};

  // entry(sym, len) gives a symbol's table entry. False when the lengths
  // over-subscribe the code; an incomplete one is allowed.
  template <typename EntryOf>
  bool Build(const uint8_t* lengths, int n, EntryOf entry) {
    count.fill(0);
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
      left = (left << 1) - count[len];
      if (left < 0) return false;
    }
    std::array<uint16_t, kMaxBits + 2> offs{};
    for (int len = 1; len <= kMaxBits; ++len) offs[len + 1] = offs[len] + count[len];
    for (int s = 0; s < n; ++s) {
      if (lengths[s] != 0) symbol[offs[lengths[s]]++] = static_cast<uint16_t>(s);
    }
    table.fill(0);
    unsigned code = 0, index = 0;
    for (int len = 1; len <= kTableBits; ++len) {
      for (unsigned i = 0; i < count[len]; ++i, ++code, ++index) {
        uint16_t e = entry(symbol[index], len);
        if (e == 0) continue;
        // Codes go into the stream from their top bit first.
        unsigned rev = 0;
        for (int b = 0; b < len; ++b) rev |= ((code >> b) & 1u) << (len - 1 - b);
        for (unsigned slot = rev; slot < table.size(); slot += 1u << len) table[slot] = e;
      }
      code <<= 1;
    }
    return true;
  }

  // The next symbol read bit by bit, or -1 when the bits are no code;
  // needs 15 bits in the word.
  int Decode(Bits& in) const {
    uint64_t bits = in.Peek();
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= static_cast<int>((bits >> (len - 1)) & 1u);
      int n = count[len];
      if (code - n < first) {
        in.Consume(static_cast<unsigned>(len));
        return symbol[index + (code - first)];
      }
      index += n;
      first = (first + n) << 1;
      code <<= 1;
    }
    return -1;
  }
};

using LitCode = Code<kLitBits>;
using DistCode = Code<kDistBits>;

uint16_t LitEntry(unsigned sym, int len) {
  if (sym < 256) return Entry(kLiteral, static_cast<unsigned>(len));
  if (sym == 256) return Entry(kEnd, static_cast<unsigned>(len));
  if (sym <= 285) return Entry(kLength, static_cast<unsigned>(len) + kLengthExtra[sym - 257]);
  return 0;
}

uint16_t DistEntry(unsigned sym, int len) {
  return sym < 30 ? Entry(kLength, static_cast<unsigned>(len) + kDistExtra[sym]) : 0;
}

struct Codes {
  LitCode lit;
  DistCode dist;
};

const Codes& FixedCodes() {
  static const Codes fixed = [] {
    Codes c;
    std::array<uint8_t, 288> lengths{};
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    c.lit.Build(lengths.data(), 288, LitEntry);
    lengths.fill(5);
    c.dist.Build(lengths.data(), 30, DistEntry);
    return c;
  }();
  return fixed;
}

bool ReadDynamicCodes(Bits& in, Codes& codes) {
  unsigned nlit = in.Take(5) + 257, ndist = in.Take(5) + 1, nclen = in.Take(4) + 4;
  if (nlit > 286 || ndist > 30) return false;
  static constexpr std::array<uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                     11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<uint8_t, 19> clen{};
  for (unsigned i = 0; i < nclen; ++i) {
    if (!in.Refill()) return false;
    clen[kOrder[i]] = static_cast<uint8_t>(in.Take(3));
  }
  Code<7> lencode;
  if (!lencode.Build(clen.data(), 19, [](unsigned, int) -> uint16_t { return 0; })) {
    return false;
  }
  std::array<uint8_t, 320> lengths{};
  unsigned index = 0;
  while (index < nlit + ndist) {
    if (!in.Refill()) return false;
    int sym = lencode.Decode(in);
    if (sym < 0) return false;
    if (sym < 16) {
      lengths[index++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t len = 0;
    unsigned repeat;
    if (sym == 16) {
      if (index == 0) return false;
      len = lengths[index - 1];
      repeat = 3 + in.Take(2);
    } else if (sym == 17) {
      repeat = 3 + in.Take(3);
    } else {
      repeat = 11 + in.Take(7);
    }
    if (index + repeat > nlit + ndist) return false;
    while (repeat-- > 0) lengths[index++] = len;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return codes.lit.Build(lengths.data(), static_cast<int>(nlit), LitEntry) &&
         codes.dist.Build(lengths.data() + nlit, static_cast<int>(ndist), DistEntry);
}

// Reads a block's codes up to and with its end-of-block code. A literal
// and a length take the same way, the distance lookup done for both and
// its bits taken only after a length, so that the mix of the two costs no
// mispredicted branches; the word is filled only when the longest step
// might not fit in it.
bool SkipCodesOf(Bits& in, const Codes& codes) {
  constexpr unsigned kLitMask = (1u << kLitBits) - 1, kDistMask = (1u << kDistBits) - 1;
  // A distance code read bit by bit and its extra bits: 28.
  auto slow_distance = [&] {
    if (in.Count() < 28 && !in.Refill()) return false;
    uint16_t d = codes.dist.table[in.Peek() & kDistMask];
    if (d != 0) {
      in.Consume(d & 63u);
      return true;
    }
    int sym = codes.dist.Decode(in);
    if (sym < 0 || sym >= 30) return false;
    in.Consume(kDistExtra[static_cast<size_t>(sym)]);
    return true;
  };
  for (;;) {
    // From the tables, a length and its extra bits take 17 at most, a
    // distance and its 23.
    if (in.Count() < 40 && !in.Refill()) return false;
    uint16_t e = codes.lit.table[in.Peek() & kLitMask];
    unsigned kind = e >> 6;
    if (kind == kLiteral || kind == kLength) {
      in.Consume(e & 63u);
      uint16_t d = codes.dist.table[in.Peek() & kDistMask];
      unsigned length = kind >> 1;
      if (((d == 0) & (length != 0)) != 0) {
        if (!slow_distance()) return false;
        continue;
      }
      in.Consume((d & 63u) & (0u - length));
      continue;
    }
    if (kind == kEnd) {
      in.Consume(e & 63u);
      return true;
    }
    int sym = codes.lit.Decode(in);
    if (sym < 0 || sym > 285) return false;
    if (sym < 256) continue;
    if (sym == 256) return true;
    in.Consume(kLengthExtra[static_cast<size_t>(sym - 257)]);
    if (!slow_distance()) return false;
  }
}

bool SkipCodes(Bits& in, const Codes& codes) {
  // On a copy of its own the reader stays in registers.
  Bits local = in;
  bool ok = SkipCodesOf(local, codes);
  in = local;
  return ok;
}

}  // namespace

std::optional<FinalBlock> FindFinalBlock(std::string_view data) {
  const auto* s = reinterpret_cast<const unsigned char*>(data.data());
  const size_t n = data.size();
  Bits in(s, n);
  Codes dynamic;
  for (;;) {
    if (!in.Refill()) return std::nullopt;
    uint64_t header = in.Position();
    bool last = in.Take(1) != 0;
    switch (in.Take(2)) {
      case 0: {
        size_t at = static_cast<size_t>((in.Position() + 7) / 8);
        if (n < 4 || at > n - 4) return std::nullopt;
        unsigned len = s[at] | unsigned{s[at + 1]} << 8;
        unsigned nlen = s[at + 2] | unsigned{s[at + 3]} << 8;
        if (len != (~nlen & 0xFFFFu) || len > n - 4 - at) return std::nullopt;
        in.Seek(at + 4 + len);
        break;
      }
      case 1:
        if (!SkipCodes(in, FixedCodes())) return std::nullopt;
        break;
      case 2:
        if (!ReadDynamicCodes(in, dynamic) || !SkipCodes(in, dynamic)) return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
    if (last) {
      uint64_t end = in.Position();
      if ((end + 7) / 8 != n) return std::nullopt;
      return FinalBlock{header, end};
    }
  }
}

bool Unfinish(unsigned char* s, size_t& n) {
  auto final_block = FindFinalBlock({reinterpret_cast<const char*>(s), n});
  if (!final_block) return false;
  s[final_block->header / 8] &= static_cast<unsigned char>(~(1u << (final_block->header % 8)));
  // The stored block's three header bits are zeros: in what is left of
  // the last byte when they fit there, else in a byte of their own. Its
  // lengths start at the next byte boundary.
  unsigned used = static_cast<unsigned>(final_block->end % 8);
  if (used != 0) s[n - 1] &= static_cast<unsigned char>((1u << used) - 1);
  if (used == 0 || used > 5) s[n++] = 0;
  for (unsigned char b : {0x00, 0x00, 0xff, 0xff}) s[n++] = b;
  return true;
}

}  // namespace gzip::block
