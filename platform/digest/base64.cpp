/*
 * Turns bytes into padded Base64 text and back. Encoding packs three bytes into a 24-bit number
 * and writes it as four 6-bit symbols; decoding gathers four symbols into such a number and lets
 * the padding decide how many of its bytes count. Bad input ends decoding with an offset into the
 * original text, line breaks included.
 */
#include <fmt/core.h>

#include "platform/digest/digest.h"

namespace digest {

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounded up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 symbols.
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  // Widened through unsigned char, since a negative char would set the bits of the bytes before
  // it.
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(in[k])); };
  for (; i + 3 <= in.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (size_t rest = in.size() - i) {
    // The missing bytes count as zero bits: "f" is 0x66, which gives 25 and 32, so "Zg" and two
    // "=".
    uint32_t v = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

int Sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

errors::Error Illegal(size_t at) {
  return errors::New(fmt::format("illegal base64 data at input byte {}", at));
}

}  // namespace

errors::Result<std::string> DecodeBase64(std::string_view in) {
  std::string out;
  out.reserve(in.size() / 4 * 3);
  // Four symbols at a time, with their input offsets for the error text.
  uint32_t group = 0;
  int have = 0;
  int pad = 0;
  size_t last = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '\r' || c == '\n') continue;
    last = i;
    if (c == '=') {
      // Padding only in the last two places of a group, and nothing after
      // the group it ends.
      if (have < 2) return Illegal(i);
      ++pad;
      // Padding shifts in zero bits, so the bytes stand where a full group has them.
      group <<= 6;
      if (++have == 4) break;
      continue;
    }
    const int v = Sextet(c);
    if (v < 0 || pad > 0) return Illegal(i);
    group = group << 6 | static_cast<uint32_t>(v);
    if (++have == 4) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8 & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      have = 0;
    }
  }
  if (pad > 0) {
    for (size_t i = last + 1; i < in.size(); ++i) {
      if (in[i] != '\r' && in[i] != '\n') return Illegal(i);
    }
    // Reports the end of the text when padding is incomplete, as in "Zg=".
    if (have != 4) return Illegal(in.size());
    out += static_cast<char>(group >> 16);
    if (pad == 1) out += static_cast<char>(group >> 8 & 0xff);
    return out;
  }
  if (have != 0) return Illegal(in.size());
  return out;
}

}  // namespace digest
