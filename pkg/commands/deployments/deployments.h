// The deployments group (create, list, show) and the top-level deploy,
// the same command as create under another name. Each command reads its
// flags and calls one operation of the deployments manager.
#pragma once

#include <memory>

#include "pkg/deployments/deployments.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace deploymentscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager);
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<deployments::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager);
std::unique_ptr<cli::Command> NewShowCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager);
std::unique_ptr<cli::Command> NewDeployCommand(const context::Context& ctx,
                                               std::shared_ptr<deployments::Manager> manager);
// Adds deploy to the root.
void ExportToAbsoluteRoot(const context::Context& ctx,
                          std::shared_ptr<deployments::Manager> manager, cli::Command& root);

}  // namespace deploymentscmd
