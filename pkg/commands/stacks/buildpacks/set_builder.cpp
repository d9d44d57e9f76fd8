/*
 * Sets the stack's builder from the single positional argument and returns the manager's error,
 * with the usage silenced for refusals.
 */
#include "pkg/commands/stacks/buildpacks/buildpacks.h"
#include "pkg/commands/stacks/common/common.h"
#include "pkg/ostrelcommons/refusals.h"

namespace buildpackscmd {

std::unique_ptr<cli::Command> NewSetBuilderCommand(const context::Context& ctx,
                                                   std::shared_ptr<stacks::Manager> manager) {
  auto scope = std::make_shared<common::StackScope>();
  auto cmd = std::make_unique<cli::Command>("set-builder <builder>");
  cmd->SetShort("sets the specified builder in the stack")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager, scope](cli::Command& self, const cli::Args& args) -> errors::Error {
        // ExactArgs(1) turns away any other count before this runs, so args[0] exists.
        auto err = manager->SetBuildpacksBuilderUI(ctx, scope->environment, scope->stack, args[0]);
        // Done before returning, while the command can still be told to leave the usage out.
        if (err.Is<ostrelcommons::Refusal>()) self.SetSilenceUsage(true);
        return err;
      });
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace buildpackscmd
