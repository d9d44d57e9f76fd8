// Random (version 4) UUIDs in their 36-character text form, the ids the
// client gives new resources.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/errors/result.h"

namespace uuid {

// 16 bytes from the operating system's random source (back-end file), or
// the source's failure.
errors::Result<std::array<uint8_t, 16>> RandomBytes();

// The bytes with the version (4) and variant (10xx) bits set, in lower-case
// hexadecimal groups of 8-4-4-4-12.
std::string FormatV4(std::array<uint8_t, 16> bytes);

// FormatV4 over RandomBytes; a failing source fails it.
errors::Result<std::string> NewV4();

}  // namespace uuid
