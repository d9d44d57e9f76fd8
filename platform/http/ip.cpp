// Numeric addresses in their textual forms: IPv4 as four decimal parts
// without leading zeros, IPv6 as eight hexadecimal groups with one "::"
// for a run of zeros and an IPv4 tail allowed. No zone, no prefix length.
#include "platform/http/ip.h"

#include <cstring>
#include <string_view>

namespace http {
namespace {

bool ParseIPv4(std::string_view s, unsigned char out[4]) {
  int part = 0;
  size_t i = 0;
  while (part < 4) {
    size_t start = i;
    unsigned value = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(s[i] - '0');
      ++i;
    }
    const size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && s[start] == '0')) return false;
    out[part++] = static_cast<unsigned char>(value);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return false;
      ++i;
    }
  }
  return i == s.size();
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseIPv6(std::string_view s, unsigned char out[16]) {
  unsigned char bytes[16] = {0};
  int n = 0;     // bytes filled
  int gap = -1;  // where "::" stands, in bytes
  size_t i = 0;
  if (s.starts_with("::")) {
    gap = 0;
    i = 2;
    if (i == s.size()) {
      std::memset(out, 0, 16);
      return true;
    }
  } else if (s.starts_with(":")) {
    return false;
  }
  while (i < s.size()) {
    if (n == 16) return false;
    // An IPv4 tail takes the last four bytes.
    size_t dot = s.find('.', i);
    size_t colon = s.find(':', i);
    if (dot != std::string_view::npos && (colon == std::string_view::npos || dot < colon)) {
      if (n > 12 || !ParseIPv4(s.substr(i), bytes + n)) return false;
      n += 4;
      i = s.size();
      break;
    }
    unsigned value = 0;
    size_t start = i;
    while (i < s.size() && HexValue(s[i]) >= 0) {
      if (i - start == 4) return false;
      value = value * 16 + static_cast<unsigned>(HexValue(s[i]));
      ++i;
    }
    if (i == start) return false;
    bytes[n++] = static_cast<unsigned char>(value >> 8);
    bytes[n++] = static_cast<unsigned char>(value & 0xFF);
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      if (gap >= 0) return false;  // a second "::"
      gap = n;
      ++i;
    } else if (i == s.size()) {
      return false;  // a single trailing ':'
    }
  }
  if (gap < 0) {
    if (n != 16) return false;
    std::memcpy(out, bytes, 16);
    return true;
  }
  if (n == 16) return false;  // "::" must stand for at least one group
  std::memset(out, 0, 16);
  std::memcpy(out, bytes, static_cast<size_t>(gap));
  std::memcpy(out + 16 - (n - gap), bytes + gap, static_cast<size_t>(n - gap));
  return true;
}

}  // namespace

bool ParseIP(const std::string& s, unsigned char out[16], int* family) {
  if (ParseIPv4(s, out)) {
    *family = 4;
    return true;
  }
  if (ParseIPv6(s, out)) {
    *family = 6;
    return true;
  }
  return false;
}

}  // namespace http
