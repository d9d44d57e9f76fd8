/*
 * Builds the list subcommand, which accepts and ignores extra words and has the manager list the
 * endpoints of the environment named by the group's flag.
 */
#include "pkg/commands/endpoints/endpoints.h"

namespace endpointscmd {

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<endpoints::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of the endpoints in the environment")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager](cli::Command& cmd, const cli::Args&) {
        return manager->ListUI(ctx, EnvironmentFlagValue(cmd));
      });
  return cmd;
}

}  // namespace endpointscmd
