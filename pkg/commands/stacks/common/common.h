// The flag pair of the stack-scoped commands: the stack and its
// environment (the environments group's flag), each an id or a name;
// empty means the current one.
#pragma once

#include <string>

#include "platform/cli/flags.h"

namespace common {

// --stack / -s.
void StackFlag(std::string* stack, cli::FlagSet& flags);

// The texts of the pair, as one command's flags fill them.
struct StackScope {
  std::string environment;
  std::string stack;
};

// Registers --stack and --environment bound to the scope.
void StackFlags(StackScope* scope, cli::FlagSet& flags);

}  // namespace common
