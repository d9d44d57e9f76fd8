// The racks group: list, create, delete, upgrade, resize and the hidden
// debug. Each command reads its flags and arguments and calls one manager
// operation.
#pragma once

#include <memory>

#include "pkg/datacenters/datacenters.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace rackscmd {

using Manager = std::shared_ptr<datacenters::Manager>;

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewUpgradeCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewResizeCommand(const context::Context& ctx, Manager manager);
std::unique_ptr<cli::Command> NewDebugCommand(const context::Context& ctx, Manager manager);

}  // namespace rackscmd
