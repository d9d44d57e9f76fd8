// The certificates group: upload, list, request and delete the TLS
// certificates of the environment the group's --environment flag names, or
// of the current one. Each command calls one manager operation.
#pragma once

#include <memory>
#include <string>

#include "pkg/certificates/certificates.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace certificatescmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<certificates::Manager> manager);
std::unique_ptr<cli::Command> NewUploadCommand(const context::Context& ctx,
                                               std::shared_ptr<certificates::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<certificates::Manager> manager);
std::unique_ptr<cli::Command> NewRequestCommand(const context::Context& ctx,
                                                std::shared_ptr<certificates::Manager> manager);
std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<certificates::Manager> manager);

// The group's --environment text for the running command; empty when the
// command line gave none or the command stands outside the group.
std::string EnvironmentFlagValue(const cli::Command& cmd);

}  // namespace certificatescmd
