/*
 * Takes the 16 bytes from OpenSSL's generator; any result but 1 is an error, so a zero-filled
 * array never passes for random.
 */
#include <openssl/rand.h>

#include "platform/uuid/uuid.h"

namespace uuid {

errors::Result<std::array<uint8_t, 16>> RandomBytes() {
  std::array<uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    return errors::New("failed to read random bytes");
  }
  return b;
}

}  // namespace uuid
