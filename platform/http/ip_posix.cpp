/*
 * Parses numeric addresses with inet_pton, trying IPv4 first and then IPv6, and reports which
 * family matched.
 */
#include <arpa/inet.h>

#include "platform/http/ip.h"

namespace http {

bool ParseIP(const std::string& s, unsigned char out[16], int* family) {
  if (inet_pton(AF_INET, s.c_str(), out) == 1) {
    *family = 4;
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), out) == 1) {
    *family = 6;
    return true;
  }
  return false;
}

}  // namespace http
