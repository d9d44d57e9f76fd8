// The top-level logs command: follows the current environment's log stream
// from a look-back given by --since.
#pragma once

#include <memory>

#include "pkg/logs/logs.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace logscmd {

using Manager = std::shared_ptr<logs::Manager>;

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, Manager manager);

}  // namespace logscmd
