/*
 * Builds the delete command, which hands DeleteUI the force flag and the optional rack name or id.
 */
#include "pkg/commands/commonflags/force.h"
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx, Manager manager) {
  auto force = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("delete <name | id>");
  cmd->SetShort("deletes a rack")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, force](cli::Command&, const cli::Args& args) {
        // Without an argument the manager receives an empty name.
        return manager->DeleteUI(ctx, *force, args.empty() ? "" : args[0]);
      });
  commonflags::ForceConfirmationFlag(force.get(), cmd->Flags());
  return cmd;
}

}  // namespace rackscmd
