/*
 * Builds the run command, which runs a program in a temporary service container and passes its
 * exit code on to the caller.
 */
#include "pkg/commands/errors/explicit_exit.h"
#include "pkg/commands/services/services.h"

namespace servicescmd {

std::unique_ptr<cli::Command> NewRunCommand(const context::Context& ctx,
                                            std::shared_ptr<services::Manager> manager,
                                            Scope scope) {
  auto name = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("run -n <service name> [flags] -- <program> [args]");
  cmd->SetShort("runs command interactively inside a new temporary service container")
      .SetArgs(cli::MinimumNArgs(1))
      .SetSilenceUsage(true)
      .SetRun([ctx, manager, name, scope](cli::Command& cmd, const cli::Args& args) {
        errors::Error err = manager->Run(ctx, scope->environment, scope->stack, *name, args);
        if (!err) return err;
        // The remote program's code becomes the process's.
        if (auto code = services::RemoteExitCodeOf(err)) return errorscmd::NewExplicitExit(*code);
        // Usage is silenced for this command, so it is printed by hand, and only for errors that
        // carry no remote exit code: a program ending with 3 yields explicit exit 3 and no usage.
        cmd.PrintUsage();
        return err;
      });
  NameFlag(name.get(), *cmd);
  return cmd;
}

}  // namespace servicescmd
