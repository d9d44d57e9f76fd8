// The commands of the buildpacks group: insert, remove and set the builder
// of the stack's buildpack settings.
#pragma once

#include <memory>

#include "pkg/stacks/stacks.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace buildpackscmd {

std::unique_ptr<cli::Command> NewInsertCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewRemoveCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewSetBuilderCommand(const context::Context& ctx,
                                                   std::shared_ptr<stacks::Manager> manager);

}  // namespace buildpackscmd
