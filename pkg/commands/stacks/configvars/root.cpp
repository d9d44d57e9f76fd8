/*
 * Assembles the config group: one stack scope is bound to the group's flags and shared with every
 * child command. Run without a child, the group prints its help and succeeds.
 */
#include "pkg/commands/stacks/configvars/configvars.h"

namespace configvars {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<stacks::Manager> manager) {
  auto scope = std::make_shared<common::StackScope>();
  auto group = std::make_unique<cli::Command>("config");
  group->SetShort("Configurations available to your stack as environment variables")
      .SetArgs(cli::AnyArgs())
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  // Persistent flags are also accepted by the children. They must be bound to the very scope
  // passed below, or the children would read empty texts.
  common::StackFlags(scope.get(), group->PersistentFlags());
  group->AddCommand(NewSetCommand(ctx, manager, scope));
  group->AddCommand(NewInfoCommand(ctx, manager, scope));
  group->AddCommand(NewUnsetCommand(ctx, manager, scope));
  group->AddCommand(NewImportCommand(ctx, manager, scope));
  return group;
}

void TagFlag(std::vector<std::string>* tags, cli::FlagSet& flags) {
  // Each --tag adds one entry to the list, which starts empty.
  flags.StringList(tags, "tag", "", {}, "--tag dc.name=app-us-east");
}

}  // namespace configvars
