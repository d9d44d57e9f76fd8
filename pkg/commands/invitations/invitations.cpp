/*
 * Builds the invitations group and its accept command, which answers an invitation through a
 * shared manager. Flag parsing stores the environment name, and the accept callback hands it to
 * Reply.
 */
#include "pkg/commands/invitations/invitations.h"

namespace invitationscmd {

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<invitations::Manager> manager) {
  auto group = std::make_unique<cli::Command>("invitations");
  group->SetShort("invitations to collaborate")
      .AddAlias("invitation")
      .SetRun([](cli::Command& cmd, const cli::Args&) {
        cmd.PrintHelp();
        return errors::Error();
      });
  group->AddCommand(NewAcceptCommand(ctx, manager));
  return group;
}

std::unique_ptr<cli::Command> NewAcceptCommand(const context::Context& ctx,
                                               std::shared_ptr<invitations::Manager> manager) {
  // Written by the flag through a raw pointer and read by the callback, whose copy keeps the
  // string alive after this function returns.
  auto environment = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("accept");
  cmd->SetShort("accepts an invite")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, environment](cli::Command&, const cli::Args&) {
        // Nothing is printed on success.
        auto member = manager->Reply(ctx, *environment, true);
        return member.ok() ? errors::Error() : member.error();
      });
  cmd->Flags().String(environment.get(), "environment", "", "", "--environment environment name");
  // A line without the flag is refused before the callback runs, so Reply is not called with the
  // empty default.
  cmd->MarkFlagRequired("environment");
  return cmd;
}

}  // namespace invitationscmd
