/*
 * Builds the list command with its alias ls; positional words are accepted and ignored.
 */
#include "pkg/commands/racks/racks.h"

namespace rackscmd {

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx, Manager manager) {
  auto show_ids = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of racks you have access to")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, show_ids](cli::Command&, const cli::Args&) {
        // The fixed true asks for metrics on each run, as no flag turns them off.
        return manager->ListUI(ctx, *show_ids, true);
      });
  cmd->Flags().Bool(show_ids.get(), "show-identifiers", "", false, "");
  return cmd;
}

}  // namespace rackscmd
