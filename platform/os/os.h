// Operating-system services: environment variables, home and working
// directories.
#pragma once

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

}  // namespace os
