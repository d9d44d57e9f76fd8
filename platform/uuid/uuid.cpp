/*
 * Turns 16 random bytes into version 4 UUID text, passing on a failure of the random source.
 */
#include "platform/uuid/uuid.h"

namespace uuid {

std::string FormatV4(std::array<uint8_t, 16> b) {
  // Only the high bits are replaced: 0xff becomes 0x4f here and 0xbf in byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0f]);
  }
  return out;
}

errors::Result<std::string> NewV4() {
  auto bytes = RandomBytes();
  if (!bytes.ok()) return bytes.error();
  return FormatV4(*bytes);
}

}  // namespace uuid
