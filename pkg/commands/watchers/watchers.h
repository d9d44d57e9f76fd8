// The watchers group: add, list and remove the watchers of the current
// environment (the group has no environment flag). Each command reads its
// flags and calls one manager operation.
#pragma once

#include <memory>

#include "pkg/watchers/watchers.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace watcherscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<watchers::Manager> manager);
std::unique_ptr<cli::Command> NewAddCommand(const context::Context& ctx,
                                            std::shared_ptr<watchers::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<watchers::Manager> manager);
std::unique_ptr<cli::Command> NewRemoveCommand(const context::Context& ctx,
                                               std::shared_ptr<watchers::Manager> manager);

}  // namespace watcherscmd
