/*
 * Builds the list command, which hands the group's environment to the manager's ListUI and returns
 * its error unchanged. Extra words are accepted and ignored, so "ls ignored words" still lists.
 */
#include "pkg/commands/certificates/certificates.h"

namespace certificatescmd {

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<certificates::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list the certificates in the environment")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager](cli::Command& cmd, const cli::Args&) {
        return manager->ListUI(ctx, EnvironmentFlagValue(cmd));
      });
  return cmd;
}

}  // namespace certificatescmd
