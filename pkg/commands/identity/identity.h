// The identity group: sign-in, sign-up, sign-out, the start menu and the
// signed-in user.
#pragma once

#include <memory>

#include "pkg/identity/identities.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace identitycmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<identity::Identities> ids);
// Adds the group to the root.
void ExportToAbsoluteRoot(const context::Context& ctx, std::shared_ptr<identity::Identities> ids,
                          cli::Command& root);

}  // namespace identitycmd
