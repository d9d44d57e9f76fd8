/*
 * Builds the list command, which hands its one switch to the manager's ListUI and returns that
 * call's error as its own; arguments are accepted and ignored.
 */
#include "pkg/commands/providers/providers.h"

namespace providerscmd {

namespace {

struct ListOptions {
  bool show_identifiers = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<providers::Manager> manager) {
  // The callback holds a share too, because the flag's pointer into the record is used after this
  // function returns.
  auto opts = std::make_shared<ListOptions>();
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of providers you have access to")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return manager->ListUI(ctx, opts->show_identifiers);
      });
  cmd->Flags().Bool(&opts->show_identifiers, "show-identifiers", "", false, "");
  return cmd;
}

}  // namespace providerscmd
