/*
 * Takes the 16 bytes from the Windows system generator, or returns an error.
 */
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include "platform/uuid/uuid.h"

namespace uuid {

errors::Result<std::array<uint8_t, 16>> RandomBytes() {
  std::array<uint8_t, 16> b{};
  // The null algorithm handle is valid only together with the system-preferred flag.
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, b.data(), static_cast<ULONG>(b.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return errors::New("failed to read random bytes");
  }
  return b;
}

}  // namespace uuid
