/*
 * Assembles the services group and hangs it on the root. One StackScope is allocated per group:
 * the persistent flags fill it during parsing, and each sub-command receives a shared pointer to
 * it to read when it runs.
 */
#include "pkg/commands/services/services.h"

namespace servicescmd {

void ExportToAbsoluteRoot(const context::Context& ctx, std::shared_ptr<services::Manager> manager,
                          cli::Command& root) {
  root.AddCommand(newRootCommand(ctx, std::move(manager)));
}

std::unique_ptr<cli::Command> newRootCommand(const context::Context& ctx,
                                             std::shared_ptr<services::Manager> manager) {
  // The group's two flags, shared by every sub-command.
  auto scope = std::make_shared<common::StackScope>();
  auto group = std::make_unique<cli::Command>("services");
  group->SetShort("Scale-independent units of work based on the source code deployed in the stack")
      .AddAlias("svc")
      .AddAlias("service")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        // A bare services prints help and reports success.
        cmd.PrintHelp();
        return errors::Error();
      });
  // Persistent flags are accepted by the sub-commands as well; the flags get a raw pointer, and
  // the copies of scope passed below keep it valid after this function returns.
  common::StackFlags(scope.get(), group->PersistentFlags());
  group->AddCommand(NewCreateCommand(ctx, manager, scope));
  group->AddCommand(NewListCommand(ctx, manager, scope));
  group->AddCommand(NewUpdateCommand(ctx, manager, scope));
  group->AddCommand(NewRunCommand(ctx, manager, scope));
  group->AddCommand(NewDeleteCommand(ctx, manager, scope));
  group->AddCommand(NewPublishCommand(ctx, manager, scope));
  group->AddCommand(NewUnpublishCommand(ctx, manager, scope));
  group->AddCommand(NewSetCommandCommand(ctx, manager, scope));
  return group;
}

}  // namespace servicescmd
