// Numeric IP addresses (no name lookup).
#pragma once

#include <string>

namespace http {

// Parses a dotted IPv4 or an IPv6 address into out (4 or 16 bytes used);
// family is 4 or 6.
bool ParseIP(const std::string& s, unsigned char out[16], int* family);

}  // namespace http
