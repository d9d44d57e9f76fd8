#include "pkg/commands/stacks/common/common.h"

namespace common {

void StackFlag(std::string* stack, cli::FlagSet& flags) {
  flags.String(stack, "stack", "s", "",
               "stack id or name, otherwise current used from corvalen.json");
}

void EnvironmentFlag(std::string* environment, cli::FlagSet& flags) {
  flags.String(environment, "environment", "e", "",
               "environment id or name, otherwise current used from corvalen.json");
}

}  // namespace common

namespace common {

void StackFlags(StackScope* scope, cli::FlagSet& flags) {
  StackFlag(&scope->stack, flags);
  EnvironmentFlag(&scope->environment, flags);
}

}  // namespace common
