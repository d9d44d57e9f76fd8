// The config group: the stack's configuration variables set, listed,
// unset and imported. The group holds the stack flag pair for all its
// commands.
#pragma once

#include <memory>

#include "pkg/commands/stacks/common/common.h"
#include "pkg/stacks/stacks.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace configvars {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager);
// Each child reads the group's flags through scope.
std::unique_ptr<cli::Command> NewSetCommand(const context::Context& ctx,
                                            std::shared_ptr<stacks::Manager> manager,
                                            std::shared_ptr<const common::StackScope> scope);
std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager,
                                             std::shared_ptr<const common::StackScope> scope);
std::unique_ptr<cli::Command> NewUnsetCommand(const context::Context& ctx,
                                              std::shared_ptr<stacks::Manager> manager,
                                              std::shared_ptr<const common::StackScope> scope);
std::unique_ptr<cli::Command> NewImportCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager,
                                               std::shared_ptr<const common::StackScope> scope);

// Registers --tag, repeatable.
void TagFlag(std::vector<std::string>* tags, cli::FlagSet& flags);

}  // namespace configvars
