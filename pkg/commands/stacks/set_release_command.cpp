/*
 * Builds the command that sends its arguments, as a list of words, to the manager as the release
 * command of the stack its flags name.
 */
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"
#include "pkg/ostrelcommons/refusals.h"

namespace stackscmd {

std::unique_ptr<cli::Command> NewSetReleaseCommandCommand(
    const context::Context& ctx, std::shared_ptr<stacks::Manager> manager) {
  auto scope = std::make_shared<common::StackScope>();
  // The -- ends flag parsing: in -- ./run -s --flag the -s belongs to the release command and not
  // to this one.
  auto cmd = std::make_unique<cli::Command>("set-release-command -- [<command> args]");
  cmd->SetShort("Sets the release command of the stack")
      .SetExample(
          "  # sets \"rails db:migrate\" as the release command of the current stack\n"
          "  tolv stacks set-release-command -- rails db:migrate\n"
          "  # the same for the stack app\n"
          "  tolv stacks set-release-command -s app -- rails db:migrate")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, scope](cli::Command& self, const cli::Args& args) -> errors::Error {
        auto err = manager->SetReleaseCommandUI(ctx, scope->environment, scope->stack, args);
        // A Refusal is shown without the usage text. The error itself is returned unchanged either
        // way.
        if (err.Is<ostrelcommons::Refusal>()) self.SetSilenceUsage(true);
        return err;
      });
  common::StackFlags(scope.get(), cmd->Flags());
  return cmd;
}

}  // namespace stackscmd
