/*
 * Builds the list command, also reachable as ls, which passes the environment and the identifier
 * switch to one ListUI call.
 */
#include "pkg/commands/environments/environments.h"
#include "pkg/commands/stacks/stacks.h"

namespace stackscmd {

namespace {

struct ListOptions {
  std::string environment;
  bool show_identifiers = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager) {
  // Outlives this function through the handler's capture, as the flags write into it.
  auto opts = std::make_shared<ListOptions>();
  auto cmd = std::make_unique<cli::Command>("list");
  // Extra arguments are accepted and dropped, since the handler does not read them.
  cmd->SetShort("shows a list of the available stacks in the environment")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->ListUI(ctx, opts->environment, opts->show_identifiers);
      });
  environmentscmd::EnvironmentFlag(&opts->environment, cmd->Flags());
  cmd->Flags().Bool(&opts->show_identifiers, "show-identifiers", "", false, "");
  return cmd;
}

}  // namespace stackscmd
