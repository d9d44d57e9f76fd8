/*
 * Lists the stack's variables by calling ShowConfigVarsUI with the group's flags, and turns its
 * result into plain success or failure.
 */
#include "pkg/commands/stacks/configvars/configvars.h"

namespace configvars {

std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager,
                                             std::shared_ptr<const common::StackScope> scope) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows configuration variables values in the stack")
      .AddAlias("ls")
      .AddAlias("info")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, scope](cli::Command&, const cli::Args&) {
        auto vars = manager->ShowConfigVarsUI(ctx, scope->environment, scope->stack);
        // Only the error travels on. The variables in the result are dropped here, so this command
        // prints nothing of its own.
        return vars.ok() ? errors::Error() : vars.error();
      });
  return cmd;
}

}  // namespace configvars
