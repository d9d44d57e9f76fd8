/*
 * Hands a buildpack reference and a position to InsertBuildpackUI for the stack chosen by the
 * flags. Parsing fills a shared options object, which the callback reads when the command runs,
 * and the manager's error is returned unchanged.
 */
#include "pkg/commands/stacks/buildpacks/buildpacks.h"
#include "pkg/commands/stacks/common/common.h"

namespace buildpackscmd {

namespace {

struct InsertOptions {
  common::StackScope scope;
  int64_t index = 0;
  std::string buildpack;
};

}  // namespace

std::unique_ptr<cli::Command> NewInsertCommand(const context::Context& ctx,
                                               std::shared_ptr<stacks::Manager> manager) {
  // Kept alive by the callback, since the flags below hold raw pointers into it.
  auto opts = std::make_shared<InsertOptions>();
  auto cmd = std::make_unique<cli::Command>("insert --index 0 --buildpack heroku-community/awscli");
  cmd->SetShort("inserts a buildpack at the given index")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->InsertBuildpackUI(ctx, opts->scope.environment, opts->scope.stack,
                                          opts->index, opts->buildpack);
      });
  cmd->Flags().Int(&opts->index, "index", "i", 0, "zero-based index to insert the buildpack");
  cmd->Flags().String(&opts->buildpack, "buildpack", "b", "", "buildpack reference");
  common::StackFlags(&opts->scope, cmd->Flags());
  // Required in spite of its default of 0, so leaving it out is refused rather than taken as an
  // insert at the front.
  cmd->MarkFlagRequired("index");
  cmd->MarkFlagRequired("buildpack");
  return cmd;
}

}  // namespace buildpackscmd
