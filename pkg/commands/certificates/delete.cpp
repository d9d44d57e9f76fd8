/*
 * Builds the delete command, which takes one argument and passes it to the manager's DeleteUI with
 * the group's environment and the force flag.
 */
#include "pkg/commands/certificates/certificates.h"
#include "pkg/commands/commonflags/force.h"

namespace certificatescmd {

namespace {

struct DeleteOptions {
  bool force = false;
};

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<certificates::Manager> manager) {
  // Shared with the run handler, because parsing writes the flag through a raw pointer after this
  // function has returned; a local would be gone by then.
  auto opts = std::make_shared<DeleteOptions>();
  auto cmd = std::make_unique<cli::Command>("delete <www.example.com>");
  cmd->SetShort("delete a certificate from the environment")
      .SetExample("  tolv certificates delete www.example.com")
      .SetArgs(cli::ExactArgs(1))
      .SetRun([ctx, manager, opts](cli::Command& cmd, const cli::Args& args) -> errors::Error {
        return manager->DeleteUI(ctx, EnvironmentFlagValue(cmd), opts->force, args[0]);
      });
  commonflags::ForceConfirmationFlag(&opts->force, cmd->Flags());
  return cmd;
}

}  // namespace certificatescmd
