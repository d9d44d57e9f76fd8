/*
 * Registers a flag that writes through the caller's pointer, so the bool must outlive parsing.
 */
#include "pkg/commands/commonflags/force.h"

namespace commonflags {

void ForceConfirmationFlag(bool* force, cli::FlagSet& flags) {
  flags.Bool(force, "force", "f", false, "proceed without confirmation");
}

}  // namespace commonflags
