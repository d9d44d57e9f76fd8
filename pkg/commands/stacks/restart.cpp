/*
 * Builds the restart command, which asks the manager to restart the stack named by its flags and
 * reports just whether that failed.
 */
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewRestartCommand(const context::Context& ctx,
                                                std::shared_ptr<stacks::Manager> manager) {
  auto scope = std::make_shared<common::StackScope>();
  auto cmd = std::make_unique<cli::Command>("restart");
  cmd->SetShort("restarts all the services in the stack")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, scope](cli::Command&, const cli::Args&) {
        auto restarted = manager->RestartUI(ctx, scope->environment, scope->stack);
        // RestartUI returns a result with a value, which is dropped here; the handler passes on
        // the error alone.
        return restarted.ok() ? errors::Error() : restarted.error();
      });
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace stackscmd
