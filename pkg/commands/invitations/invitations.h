// The invitations group: accept an invitation to collaborate in an
// environment.
#pragma once

#include <memory>

#include "pkg/invitations/invitations.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace invitationscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<invitations::Manager> manager);
std::unique_ptr<cli::Command> NewAcceptCommand(const context::Context& ctx,
                                               std::shared_ptr<invitations::Manager> manager);

}  // namespace invitationscmd
