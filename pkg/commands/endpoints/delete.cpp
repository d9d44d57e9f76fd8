/*
 * Builds the delete subcommand, whose handler passes the environment text, the force choice and
 * the single URL to the manager and returns its error as it comes.
 */
#include "pkg/commands/commonflags/force.h"
#include "pkg/commands/endpoints/endpoints.h"

namespace endpointscmd {

namespace {

struct DeleteOptions {
  bool force = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<endpoints::Manager> manager) {
  // The handler's copy keeps this struct alive, since the force flag is given a pointer into it.
  auto opts = std::make_shared<DeleteOptions>();
  auto cmd = std::make_unique<cli::Command>("delete <url>");
  cmd->SetShort("delete an endpoint from the environment")
      .SetExample("  tolv endpoints delete https://www.example.com")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager, opts](cli::Command& cmd, const cli::Args& args) {
        return manager->DeleteUI(ctx, EnvironmentFlagValue(cmd), opts->force, args[0]);
      });
  commonflags::ForceConfirmationFlag(&opts->force, cmd->Flags());
  return cmd;
}

}  // namespace endpointscmd
