// Operating-system services: environment variables, home and working
// directories, a hint about memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/errors/result.h"

namespace os {

// The variable's value, or nothing when it is not set (set and empty is "").
std::optional<std::string> LookupEnv(const std::string& name);
// The value, or "" when not set.
std::string Getenv(const std::string& name);

// The user's home directory (HOME, else the password database).
errors::Result<std::string> UserHomeDir();
// The working directory.
errors::Result<std::string> Getwd();

// Asks for huge pages (2 MiB) under the size bytes at data where the
// system has them, so that a large buffer filled once costs a page fault
// per huge page rather than per 4 KiB; it also holds its last huge page
// whole. A hint: nothing to report, and nothing done elsewhere.
void PreferHugePages(void* data, size_t size);

}  // namespace os
