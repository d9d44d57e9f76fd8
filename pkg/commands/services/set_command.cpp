#include "ostrel/client/operations/client.h"
#include "pkg/commands/services/services.h"
#include "pkg/ostrelcommons/refusals.h"

namespace servicescmd {

namespace ops = ostrel::client::operations;

std::unique_ptr<cli::Command> NewSetCommandCommand(const context::Context& ctx,
                                                   std::shared_ptr<services::Manager> manager,
                                                   Scope scope) {
  auto name = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>(
      "set-command -n <service name> [flags] -- [program] [program arguments]");
  cmd->SetShort("sets the command of a service to run the given program")
      .SetExample("tolv services set-command -n worker -- bundle exec sidekiq")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, name, scope](cli::Command& cmd, const cli::Args& args) {
        // Only the command: the settings stay absent and go as null.
        ostrel::models::ServiceChanges changes;
        changes.Command = ostrel::models::CommandArgs{.Command = args};
        errors::Error err =
            manager->UpdateUI(ctx, scope->environment, scope->stack, *name, std::move(changes));
        if (!err.Is<ops::UpdateServiceConflict>()) return err;
        cmd.SetSilenceUsage(true);
        return ostrelcommons::ServerMessage<ops::UpdateServiceConflict>(err);
      });
  NameFlag(name.get(), *cmd);
  return cmd;
}

}  // namespace servicescmd
