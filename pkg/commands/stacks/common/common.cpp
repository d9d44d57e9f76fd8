/*
 * Binds the stack and environment flags to text owned by the caller, which must outlive the flag
 * set because parsing writes through the pointers.
 */
#include "pkg/commands/stacks/common/common.h"

#include "pkg/commands/environments/environments.h"

namespace common {

void StackFlag(std::string* stack, cli::FlagSet& flags) {
  flags.String(stack, "stack", "s", "",
               "stack id or name, otherwise current used from corvalen.json");
}

void StackFlags(StackScope* scope, cli::FlagSet& flags) {
  StackFlag(&scope->stack, flags);
  environmentscmd::EnvironmentFlag(&scope->environment, flags);
}

}  // namespace common
