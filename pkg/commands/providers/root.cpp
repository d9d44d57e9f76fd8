/*
 * Assembles the providers group from its create and list commands, which share one manager, and
 * prints the group's help when no subcommand is given.
 */
#include "pkg/commands/providers/providers.h"

namespace providerscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<providers::Manager> manager) {
  auto group = std::make_unique<cli::Command>("providers");
  group
      ->SetShort(
          "Provider account hold the credentials so Corvalen can provision the infrastructure to "
          "deploy your apps")
      .AddAlias("prv")
      .AddAlias("provider")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // The help is expected to show create before list, so keep this order.
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewListCommand(ctx, manager));
  return group;
}

}  // namespace providerscmd
