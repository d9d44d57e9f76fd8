/*
 * Assembles the environments command tree. One manager pointer is shared by the subcommands, and
 * members is itself a group that builds its two children the same way. Either group, run alone,
 * prints its help.
 */
#include "pkg/commands/environments/environments.h"

namespace environmentscmd {

namespace {

// Matches the handler signature so both groups can use it; the empty error makes a bare group end
// as a success.
errors::Error PrintHelp(cli::Command& cmd, const cli::Args&) {
  cmd.PrintHelp();
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager) {
  auto group = std::make_unique<cli::Command>("environments");
  group->SetShort("Network-isolated group of stacks and services")
      .AddAlias("environment")
      .AddAlias("env")
      .SetRun(PrintHelp);
  group->AddCommand(NewListCommand(ctx, manager));
  group->AddCommand(NewCreateCommand(ctx, manager));
  group->AddCommand(NewSwitchCommand(ctx, manager));
  group->AddCommand(NewInfoCommand(ctx, manager));
  group->AddCommand(NewUpdateCommand(ctx, manager));
  group->AddCommand(NewDeleteCommand(ctx, manager));
  group->AddCommand(NewRenameCommand(ctx, manager));
  group->AddCommand(NewMembersRootCommand(ctx, manager));
  return group;
}

// The children each register their own environment flag, so none is added to this group.
std::unique_ptr<cli::Command> NewMembersRootCommand(
    const context::Context& ctx, std::shared_ptr<environments::Manager> manager) {
  auto group = std::make_unique<cli::Command>("members");
  group->SetShort("Members and Collaborators of an environment")
      .AddAlias("member")
      .SetRun(PrintHelp);
  group->AddCommand(NewMemberListCommand(ctx, manager));
  group->AddCommand(NewMemberInviteCommand(ctx, manager));
  return group;
}

}  // namespace environmentscmd
