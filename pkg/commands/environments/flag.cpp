/*
 * Binds the shared environment flag to a string the caller owns and must keep alive.
 */
#include "pkg/commands/environments/environments.h"

namespace environmentscmd {

void EnvironmentFlag(std::string* environment_flag, cli::FlagSet& flags) {
  flags.String(environment_flag, "environment", "e", "",
               "environment id or name, otherwise current used from corvalen.json");
}

}  // namespace environmentscmd
