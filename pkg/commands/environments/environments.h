// The environments group: list, create, switch, info, update, delete and
// rename environments, and the members sub-group (list, invite). Each
// command reads its arguments and flags and calls one manager operation,
// whose error it returns unchanged. Also the shared environment flag of
// the commands that work inside an environment.
#pragma once

#include <memory>
#include <string>

#include "pkg/environments/environments.h"
#include "platform/cli/command.h"
#include "platform/cli/flags.h"
#include "platform/context/context.h"

namespace environmentscmd {

// Registers --environment / -e (default empty, "environment id or name,
// otherwise current used from corvalen.json") bound to environment_flag.
// The text goes to the resolution unchanged: empty means the current
// environment, any other must name one.
void EnvironmentFlag(std::string* environment_flag, cli::FlagSet& flags);

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewSwitchCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewRenameCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewMembersRootCommand(const context::Context& ctx,
                                                    std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewMemberListCommand(const context::Context& ctx,
                                                   std::shared_ptr<environments::Manager> manager);
std::unique_ptr<cli::Command> NewMemberInviteCommand(
    const context::Context& ctx, std::shared_ptr<environments::Manager> manager);

}  // namespace environmentscmd
