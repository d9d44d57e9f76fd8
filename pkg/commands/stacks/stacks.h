// The stacks group: list, create, switch, restart, delete and inspect
// stacks, set their release command and formula, and the buildpacks and
// config groups. Each command reads its flags and calls one operation of
// the stacks manager.
#pragma once

#include <memory>

#include "pkg/stacks/stacks.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewSwitchCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewRestartCommand(const context::Context& ctx,
                                                std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewSetReleaseCommandCommand(const context::Context& ctx,
                                                          std::shared_ptr<stacks::Manager> manager);
// The buildpacks group.
std::unique_ptr<cli::Command> NewBuildpacksCommand(const context::Context& ctx,
                                                   std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager);
std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager);

}  // namespace stackscmd
