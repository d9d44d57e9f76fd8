/*
 * Passes the words after the flags, unchanged and possibly none, to SetCommandUI together with the
 * group's environment and stack.
 */
#include "pkg/commands/services/services.h"
#include "pkg/ostrelcommons/refusals.h"

namespace servicescmd {

std::unique_ptr<cli::Command> NewSetCommandCommand(const context::Context& ctx,
                                                   std::shared_ptr<services::Manager> manager,
                                                   Scope scope) {
  // Shared with the callback, because the flag writes the name at parse time, after this function
  // has returned.
  auto name = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>(
      "set-command -n <service name> [flags] -- [program] [program arguments]");
  cmd->SetShort("sets the command of a service to run the given program")
      .SetExample("tolv services set-command -n worker -- bundle exec sidekiq")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, name, scope](cli::Command& cmd, const cli::Args& args) {
        errors::Error err =
            manager->SetCommandUI(ctx, scope->environment, scope->stack, *name, args);
        // Has to be set before the error is returned, as the usage is printed after that; other
        // errors keep it.
        if (err.Is<ostrelcommons::Refusal>()) cmd.SetSilenceUsage(true);
        return err;
      });
  NameFlag(name.get(), *cmd);
  return cmd;
}

}  // namespace servicescmd
