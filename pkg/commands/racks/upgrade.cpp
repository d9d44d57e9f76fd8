/*
 * Builds the upgrade command, which asks the manager to move a rack to "recommended"; the user
 * cannot pick another version, and without an argument the rack name is empty.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewUpgradeCommand(const context::Context& ctx, Manager manager) {
  auto cmd = std::make_unique<cli::Command>("upgrade");
  cmd->SetShort("upgrade a rack to the recommended runtime")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager](cli::Command&, const cli::Args& args) {
        return manager->UpgradeUI(ctx, args.empty() ? "" : args[0], "recommended");
      });
  return cmd;
}

}  // namespace rackscmd
