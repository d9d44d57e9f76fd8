/*
 * Builds the create command, which settles the formula flags first and then makes one CreateUI
 * call with the environment, the optional name and the formula.
 */
#include "pkg/commands/environments/environments.h"
#include "pkg/commands/stacks/formula_args.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

namespace {

struct CreateOptions {
  std::string environment;
  FormulaArgs formula;
};

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  // Shared with the run handler, because the flags keep raw pointers into it and write to it after
  // this function has returned.
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>("create [name]");
  cmd->SetShort("creates a new empty stack")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args& args) -> errors::Error {
        const std::string name = args.empty() ? "" : args[0];
        auto formula = opts->formula.ParseType();
        // Two formula flags at once end the run here, before the manager is called.
        if (!formula.ok()) return formula.error();
        return manager->CreateUI(ctx, opts->environment, name, *formula).error();
      });
  environmentscmd::EnvironmentFlag(&opts->environment, cmd->Flags());
  opts->formula.PrepareTypeCommand(*cmd, "creates the stack with %s formula");
  return cmd;
}

}  // namespace stackscmd
