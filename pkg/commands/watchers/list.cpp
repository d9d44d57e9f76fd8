/*
 * Builds the "list" command, also reached as "ls", which leaves the listing to the manager's
 * ListUI; stray words after it are ignored.
 */
#include "pkg/commands/watchers/watchers.h"

namespace watcherscmd {

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<watchers::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of the watchers of the environment")
      .AddAlias("ls")
      .SetRun([ctx, manager](cli::Command&, const cli::Args&) { return manager->ListUI(ctx); });
  return cmd;
}

}  // namespace watcherscmd
