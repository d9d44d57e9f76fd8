/*
 * Assembles the racks group, also reachable as rack, and gives each sub-command the same context
 * and manager.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx, Manager manager) {
  auto group = std::make_unique<cli::Command>("racks");
  group->SetShort("Groups of servers to run your apps")
      .AddAlias("rack")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        // A bare racks prints its help and counts as success, so the manager is not called.
        cmd.PrintHelp();
        return errors::Error();
      });
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewDeleteCommand(ctx, manager));
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewUpgradeCommand(ctx, manager));
  group->AddCommand(NewResizeCommand(ctx, manager));
  group->AddCommand(NewDebugCommand(ctx, manager));
  return group;
}

}  // namespace rackscmd
