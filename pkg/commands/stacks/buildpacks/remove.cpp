/*
 * Asks the manager to take one buildpack, named by its reference, off the stack chosen by the
 * flags. Positional words are refused, so the reference can only come through --buildpack.
 */
#include "pkg/commands/stacks/buildpacks/buildpacks.h"
#include "pkg/commands/stacks/common/common.h"

namespace buildpackscmd {

namespace {

struct RemoveOptions {
  common::StackScope scope;
  std::string buildpack;
};

}  // namespace

std::unique_ptr<cli::Command> NewRemoveCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  // The callback's copy keeps the options alive after this function returns, while the flags write
  // into them through raw pointers.
  auto opts = std::make_shared<RemoveOptions>();
  auto cmd = std::make_unique<cli::Command>("remove --buildpack heroku-community/awscli");
  cmd->SetShort("removes a buildpack from the stack")
      .AddAlias("delete")
      .AddAlias("rm")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        // The error goes back as it is, with no special treatment of refusals.
        return manager->RemoveBuildpackUI(ctx, opts->scope.environment, opts->scope.stack,
                                          opts->buildpack);
      });
  cmd->Flags().String(&opts->buildpack, "buildpack", "b", "", "buildpack reference");
  common::StackFlags(&opts->scope, cmd->Flags());
  cmd->MarkFlagRequired("buildpack");
  return cmd;
}

}  // namespace buildpackscmd
