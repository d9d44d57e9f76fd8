// The --force flag of destructive commands: skips their confirmation.
#pragma once

#include "platform/cli/flags.h"

namespace commonflags {

// Registers --force / -f (default false, "proceed without confirmation").
void ForceConfirmationFlag(bool* force, cli::FlagSet& flags);

}  // namespace commonflags
