/*
 * Builds the delete command, which takes no arguments and passes the environment, the force flag
 * and the stack to one DeleteUI call.
 */
#include "pkg/commands/commonflags/force.h"
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

namespace {

struct DeleteOptions {
  common::StackScope scope;
  bool force = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  // The handler's copy of this pointer keeps the options alive after this function returns, as the
  // flags write through raw pointers into them.
  auto opts = std::make_shared<DeleteOptions>();
  auto cmd = std::make_unique<cli::Command>("delete");
  cmd->SetShort("deletes a stack")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->DeleteUI(ctx, opts->scope.environment, opts->force, opts->scope.stack);
      });
  common::StackFlags(&opts->scope, cmd->Flags());
  commonflags::ForceConfirmationFlag(&opts->force, cmd->Flags());
  return cmd;
}

}  // namespace stackscmd
