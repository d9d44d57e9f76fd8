/*
 * Builds the list command, which takes its flags into shared options and passes them to the
 * manager's ListUI.
 */
#include "pkg/commands/deployments/deployments.h"
#include "pkg/commands/stacks/common/common.h"

namespace deploymentscmd {

namespace {

struct ListOptions {
  bool show_identifiers = false;
  common::StackScope scope;
};

}  // namespace

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager) {
  // The handler's copy keeps this alive for the flags, which write into it while the command line
  // is parsed.
  auto opts = std::make_shared<ListOptions>();
  auto cmd = std::make_unique<cli::Command>("list");
  // Words after list are refused before the handler runs, unlike in create.
  cmd->SetShort("shows list of deployments in the stack")
      .AddAlias("ls")
      .SetArgs(cli::ExactArgs(0))
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->ListUI(ctx, opts->scope.environment, opts->scope.stack,
                               opts->show_identifiers);
      });
  cmd->Flags().Bool(&opts->show_identifiers, "show-identifiers", "", false, "");
  common::StackFlags(&opts->scope, cmd->Flags());
  return cmd;
}

}  // namespace deploymentscmd
