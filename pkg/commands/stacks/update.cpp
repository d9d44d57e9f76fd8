/*
 * Builds the "update" command, which changes the formula of a stack. The flags fill a shared
 * options record; when run, the command resolves the stack, checks the formula name and hands the
 * manager a change record that sets the formula alone.
 */
#include <fmt/format.h>

#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

namespace {

struct UpdateOptions {
  common::StackScope scope;
  std::string formula;
};

}  // namespace

std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  auto opts = std::make_shared<UpdateOptions>();
  auto cmd = std::make_unique<cli::Command>("update -s <stack name> [flags]");
  cmd->SetShort("updates an existing stack")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts](cli::Command& self, const cli::Args&) -> errors::Error {
        // Resolved before the formula flag is looked at, so a stack that cannot be had is an error
        // even when there is nothing to change.
        auto at =
            manager->FindNameIDOrRequireCurrentUI(ctx, opts->scope.environment, opts->scope.stack);
        if (!at.ok()) return at.error();
        // Without --formula the command ends here successfully and UpdateUI is not called.
        if (!self.Changed("formula")) return {};
        auto chosen = stacks::GetFormulaFromName(opts->formula);
        if (!chosen) {
          return errors::Errorf("{} is not a valid formula name, accepted formulas: {}",
                                opts->formula, fmt::join(stacks::ValidFormulaNames(), " or "));
        }
        // A stack without a formula record gets one; its buildpack
        // settings, if any, go along unchanged.
        ostrel::models::Formula formula = at->stack.Formula.value_or(ostrel::models::Formula{});
        formula.Type = chosen->Int32();
        return manager->UpdateUI(ctx, opts->scope.environment, opts->scope.stack,
                                 ostrel::models::StackChanges{.Formula = formula});
      });
  common::StackFlags(&opts->scope, cmd->Flags());
  // The usage text follows the list of valid names: names a and b would give "--formula <a|b>".
  cmd->Flags().String(&opts->formula, "formula", "f", "",
                      fmt::format("--formula <{}>", fmt::join(stacks::ValidFormulaNames(), "|")));
  return cmd;
}

}  // namespace stackscmd
