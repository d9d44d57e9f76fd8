/*
 * Builds the "switch" command, which takes no arguments and passes the environment and stack flags
 * to the manager's SwitchUI, keeping only the error of its result.
 */
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewSwitchCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  // Shared with the run callback, because parsing fills it in after this function has returned.
  auto scope = std::make_shared<common::StackScope>();
  auto cmd = std::make_unique<cli::Command>("switch");
  cmd->SetShort("pick a new stack for the current directory")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, scope](cli::Command&, const cli::Args&) {
        auto switched = manager->SwitchUI(ctx, scope->environment, scope->stack);
        return switched.ok() ? errors::Error() : switched.error();
      });
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace stackscmd
