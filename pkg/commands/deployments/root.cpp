/*
 * Assembles the deployments group from its three subcommands and adds deploy separately to the
 * program's root.
 */
#include "pkg/commands/deployments/deployments.h"

namespace deploymentscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<deployments::Manager> manager) {
  auto group = std::make_unique<cli::Command>("deployments");
  // Run when no subcommand is given: the help is printed and the empty error counts as success.
  group->SetShort("Code built and deployed to your app")
      .SetArgs(cli::AnyArgs())
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // Each subcommand gets its own copy of the shared pointer, so manager is not moved here.
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewShowCommand(ctx, manager));
  return group;
}

void ExportToAbsoluteRoot(const context::Context& ctx,
                          std::shared_ptr<deployments::Manager> manager, cli::Command& root) {
  root.AddCommand(NewDeployCommand(ctx, std::move(manager)));
}

}  // namespace deploymentscmd
