/*
 * Assembles the "watchers" group, whose subcommands share one manager; run without a subcommand,
 * it prints its help and succeeds.
 */
#include "pkg/commands/watchers/watchers.h"

namespace watcherscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<watchers::Manager> manager) {
  auto group = std::make_unique<cli::Command>("watchers");
  group->SetShort("Email notifications for non-members stake-holders")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // The order here is the order in which Commands() lists the children.
  group->AddCommand(NewAddCommand(ctx, manager));
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewRemoveCommand(ctx, manager));
  return group;
}

}  // namespace watcherscmd
