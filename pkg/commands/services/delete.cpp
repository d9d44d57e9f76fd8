/*
 * Builds the delete command, which needs a service name and passes it to DeleteUI with the force
 * flag and the group's stack and environment.
 */
#include "pkg/commands/commonflags/force.h"
#include "pkg/commands/services/services.h"
#include "pkg/ostrelcommons/refusals.h"

namespace servicescmd {

namespace {

struct DeleteOptions {
  bool force = false;
  std::string name;
};

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<services::Manager> manager,
                                               Scope scope) {
  // Shared with the callback, so the targets of the raw pointers handed to the flags below outlive
  // this function.
  auto opts = std::make_shared<DeleteOptions>();
  auto cmd = std::make_unique<cli::Command>("delete -n <service name>");
  cmd->SetShort("deletes an existing service")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts, scope](cli::Command& cmd, const cli::Args&) {
        errors::Error err =
            manager->DeleteUI(ctx, scope->environment, scope->stack, opts->force, opts->name);
        // Only a Refusal silences the usage text; other errors leave the setting alone.
        if (err.Is<ostrelcommons::Refusal>()) cmd.SetSilenceUsage(true);
        return err;
      });
  commonflags::ForceConfirmationFlag(&opts->force, cmd->Flags());
  NameFlag(&opts->name, *cmd);
  return cmd;
}

}  // namespace servicescmd
