/*
 * Builds two commands, create and deploy, from one function that varies only the name and the
 * short text. Parsing writes the flags into a shared options object; the handler later reads them
 * from it, works out the formula and hands everything to the manager's DeployUI. The manager's
 * error is returned unchanged.
 */
#include "pkg/commands/deployments/deployments.h"
#include "pkg/commands/stacks/common/common.h"
#include "pkg/commands/stacks/formula_args.h"

namespace deploymentscmd {

namespace {

struct CreateOptions {
  common::StackScope scope;
  stackscmd::FormulaArgs formula;
};

// create and deploy: the same flags and handler under two names.
std::unique_ptr<cli::Command> newGenericCreateCommand(const context::Context& ctx,
                                                      std::shared_ptr<deployments::Manager> manager,
                                                      const std::string& use,
                                                      const std::string& short_description) {
  // Shared with the handler, whose copy keeps the options alive after this function returns; the
  // flags are registered with plain pointers into them.
  auto opts = std::make_shared<CreateOptions>();
  auto cmd = std::make_unique<cli::Command>(use);
  // Stray words after the command are accepted and ignored.
  cmd->SetShort(short_description)
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) -> errors::Error {
        // Done first, so a bad choice such as -d together with -b returns here and nothing is
        // deployed.
        auto formula = opts->formula.ParseType();
        if (!formula.ok()) return formula.error();
        return manager->DeployUI(ctx, opts->scope.environment, opts->scope.stack, *formula);
      });
  common::StackFlags(&opts->scope, cmd->Flags());
  opts->formula.PrepareTypeCommand(*cmd, "switches the stack to use %s formula");
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<deployments::Manager> manager) {
  return newGenericCreateCommand(
      ctx, std::move(manager), "create",
      "creates a deployment and deploys the source code in the current directory");
}

std::unique_ptr<cli::Command> NewDeployCommand(const context::Context& ctx,
                                               std::shared_ptr<deployments::Manager> manager) {
  return newGenericCreateCommand(
      ctx, std::move(manager), "deploy",
      "Compiles the app in the current directory and deploys it to the current stack and service");
}

}  // namespace deploymentscmd
