/*
 * Builds the hidden racks debug command, which passes its one argument to the manager's DebugUI
 * and returns that call's error.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewDebugCommand(const context::Context& ctx, Manager manager) {
  auto cmd = std::make_unique<cli::Command>("debug <id>");
  cmd->SetShort(
         "downloads the necessary files to connect and debug a rack from your local computer")
      .SetHidden(true)
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager](cli::Command&, const cli::Args& args) {
        // The argument check has already required exactly one, so args[0] exists.
        return manager->DebugUI(ctx, args[0]);
      });
  return cmd;
}

}  // namespace rackscmd
