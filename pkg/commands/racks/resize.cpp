/*
 * Builds the resize command, which passes a rack and an optional size to ResizeUI.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewResizeCommand(const context::Context& ctx, Manager manager) {
  auto cmd = std::make_unique<cli::Command>("resize");
  cmd->SetShort("resize changes the size(vertical capacity, RAM + CPU) of the rack")
      .SetExample("  tolv rack resize koala-jes-do-nyc3")
      .SetArgs(cli::MinimumNArgs(1))
      .SetRun([ctx, manager](cli::Command&, const cli::Args& args) {
        // MinimumNArgs(1) guarantees args[0]; a missing size becomes an empty string and a third
        // word is ignored.
        return manager->ResizeUI(ctx, args[0], args.size() > 1 ? args[1] : "");
      });
  return cmd;
}

}  // namespace rackscmd
