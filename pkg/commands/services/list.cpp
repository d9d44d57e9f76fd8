/*
 * Builds the services list command, with ls as alias, which passes the group's scope and one flag
 * to ListUI; positional words are ignored.
 */
#include "pkg/commands/services/services.h"

namespace servicescmd {

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<services::Manager> manager,
                                             Scope scope) {
  auto show_identifiers = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of services in the stack")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, scope, show_identifiers](cli::Command&, const cli::Args&) {
        // The scope is read here, at run time, since it is still unfilled when the command is
        // built.
        return manager->ListUI(ctx, scope->environment, scope->stack, *show_identifiers);
      });
  cmd->Flags().Bool(show_identifiers.get(), "show-identifiers", "", false, "");
  return cmd;
}

}  // namespace servicescmd
