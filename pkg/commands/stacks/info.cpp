/*
 * Builds the info command, which hands the environment and stack from its flags to InfoUI and
 * returns that call's result as its own.
 */
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager) {
  auto scope = std::make_shared<common::StackScope>();
  auto cmd = std::make_unique<cli::Command>("info");
  cmd->SetShort("shows information of a stack")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, scope](cli::Command&, const cli::Args&) {
        return manager->InfoUI(ctx, scope->environment, scope->stack);
      });
  // The raw pointer stays valid because the handler holds a share of scope.
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace stackscmd
