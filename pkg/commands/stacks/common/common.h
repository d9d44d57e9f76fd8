// The flag pair of the stack-scoped commands: the stack and its
// environment, each an id or a name; empty means the current one.
#pragma once

#include <string>

#include "platform/cli/flags.h"

namespace common {

// --stack / -s.
void StackFlag(std::string* stack, cli::FlagSet& flags);
// --environment / -e: the environments group's flag, registered here with
// the same name, shorthand and usage until that group holds it.
void EnvironmentFlag(std::string* environment, cli::FlagSet& flags);

}  // namespace common

namespace common {

// The texts of the pair, as one command's flags fill them.
struct StackScope {
  std::string environment;
  std::string stack;
};

// Registers --stack and --environment bound to the scope.
void StackFlags(StackScope* scope, cli::FlagSet& flags);

}  // namespace common
