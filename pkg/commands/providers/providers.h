// The providers group: create and list provider accounts. Each command
// reads its flags into its options record and calls one manager operation.
#pragma once

#include <memory>

#include "pkg/providers/providers.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace providerscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<providers::Manager> manager);
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<providers::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<providers::Manager> manager);

}  // namespace providerscmd
