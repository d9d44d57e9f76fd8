/*
 * Builds the show command, which passes its single argument and the scope from the flags to the
 * manager's ShowUI.
 */
#include "pkg/commands/deployments/deployments.h"
#include "pkg/commands/stacks/common/common.h"

namespace deploymentscmd {

std::unique_ptr<cli::Command> NewShowCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager) {
  // Held by the handler too, so the pointer given to StackFlags stays valid.
  auto scope = std::make_shared<common::StackScope>();
  auto cmd = std::make_unique<cli::Command>("show");
  // ExactArgs(1) makes sure that args[0] exists when the handler runs.
  cmd->SetShort("shows details of a deployment")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager, scope](cli::Command&, const cli::Args& args) {
        return manager->ShowUI(ctx, scope->environment, scope->stack, args[0]);
      });
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace deploymentscmd
