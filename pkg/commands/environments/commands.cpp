// The environment commands; each hands its first argument (empty when
// none) and its flags to one manager operation.
#include "pkg/commands/commonflags/force.h"
#include "pkg/commands/environments/environments.h"

namespace environmentscmd {

namespace {

// Lets an omitted argument reach the manager as an empty text; without the check, args[0] would
// read past the end of an empty list.
std::string First(const cli::Args& args) { return args.empty() ? "" : args[0]; }

// Drops the value of a successful result, as the handlers return just an error. error() is asked
// for only when the result failed; success gives a default Error, which counts as none.
template <class T>
errors::Error ErrorOf(const errors::Result<T>& r) {
  return r.ok() ? errors::Error() : r.error();
}

}  // namespace

// Extra words are accepted and ignored, so "list a b" acts like "list".
std::unique_ptr<cli::Command> NewListCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows a list of the available environments")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager](cli::Command&, const cli::Args&) { return manager->ListUI(ctx); });
  return cmd;
}

std::unique_ptr<cli::Command> NewCreateCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager) {
  // The flag parser writes through the raw pointer given below, and the handler reads the text
  // after parsing; the shared copy in the handler keeps it alive beyond this function.
  auto rack = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("create [name]");
  cmd->SetShort("creates a new empty environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, rack](cli::Command&, const cli::Args& args) {
        return ErrorOf(manager->CreateUI(ctx, First(args), *rack));
      });
  // No short form is registered, so -r works on update but is refused here.
  cmd->Flags().String(rack.get(), "rack", "", "", "--rack <rack name>");
  return cmd;
}

// The argument may be left out: the rule is at most one, so a bare "switch" calls SwitchUI with an
// empty name.
std::unique_ptr<cli::Command> NewSwitchCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("switch <name | id>");
  cmd->SetShort("switches corvalen.json to a new environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager](cli::Command&, const cli::Args& args) {
        return ErrorOf(manager->SwitchUI(ctx, First(args)));
      });
  return cmd;
}

std::unique_ptr<cli::Command> NewInfoCommand(const context::Context& ctx,
                                             std::shared_ptr<environments::Manager> manager) {
  auto cmd = std::make_unique<cli::Command>("info [name | id]");
  cmd->SetShort("shows information of the environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager](cli::Command&, const cli::Args& args) {
        return manager->InfoUI(ctx, First(args));
      });
  return cmd;
}

// UpdateUI serves both this command and rename: here the new name is nullopt, so "update demo -r
// r1" passes on a rack alone.
std::unique_ptr<cli::Command> NewUpdateCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager) {
  auto rack = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("update [name | id]");
  cmd->SetShort("updates the environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, rack](cli::Command&, const cli::Args& args) {
        // The whole text is one rack name: commas are not split.
        std::optional<std::string> new_rack;
        // An empty rack stays nullopt, so update cannot tell --rack "" from no flag; both call
        // UpdateUI without a rack.
        if (!rack->empty()) new_rack = *rack;
        return ErrorOf(manager->UpdateUI(ctx, First(args), new_rack, std::nullopt));
      });
  cmd->Flags().String(rack.get(), "rack", "r", "", "comma-separated list of racks");
  return cmd;
}

std::unique_ptr<cli::Command> NewDeleteCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager) {
  // Starts false, so a plain delete passes force as false and only the flag turns it on.
  auto force = std::make_shared<bool>(false);
  auto cmd = std::make_unique<cli::Command>("delete [name | id]");
  cmd->SetShort("deletes the environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, force](cli::Command&, const cli::Args& args) {
        return manager->DeleteUI(ctx, *force, First(args));
      });
  commonflags::ForceConfirmationFlag(force.get(), cmd->Flags());
  return cmd;
}

// The counterpart of update: it sends nullopt for the rack and the new name as a present value.
std::unique_ptr<cli::Command> NewRenameCommand(const context::Context& ctx,
                                               std::shared_ptr<environments::Manager> manager) {
  auto name = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("rename [name | id]");
  cmd->SetShort("rename the environment")
      .SetArgs(cli::MaximumNArgs(1))
      .SetRun([ctx, manager, name](cli::Command&, const cli::Args& args) {
        // Sent even when given empty: the server decides.
        return ErrorOf(manager->UpdateUI(ctx, First(args), std::nullopt, *name));
      });
  cmd->Flags().String(name.get(), "name", "n", "", "the new name of the environment");
  // Refuses the line before the handler runs when --name is missing. An explicit --name "" counts
  // as given and goes on to UpdateUI.
  cmd->MarkFlagRequired("name");
  return cmd;
}

std::unique_ptr<cli::Command> NewMemberListCommand(const context::Context& ctx,
                                                   std::shared_ptr<environments::Manager> manager) {
  // Bound on this command's own flags, unlike the endpoints group, which shares one persistent
  // flag.
  auto environment = std::make_shared<std::string>();
  auto cmd = std::make_unique<cli::Command>("list");
  cmd->SetShort("shows the member list")
      .AddAlias("ls")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, environment](cli::Command&, const cli::Args&) {
        return manager->ListMembersUI(ctx, *environment);
      });
  EnvironmentFlag(environment.get(), cmd->Flags());
  return cmd;
}

std::unique_ptr<cli::Command> NewMemberInviteCommand(
    const context::Context& ctx, std::shared_ptr<environments::Manager> manager) {
  // One shared block holds both flag targets, so a single capture in the handler keeps both
  // pointers valid.
  struct Options {
    std::string environment, email;
  };
  auto opts = std::make_shared<Options>();
  auto cmd = std::make_unique<cli::Command>("invite");
  cmd->SetShort("invites another user to collaborate in the environment")
      .SetArgs(cli::AnyArgs())
      .SetRun([ctx, manager, opts](cli::Command&, const cli::Args&) {
        return ErrorOf(manager->InviteUI(ctx, opts->environment, opts->email));
      });
  EnvironmentFlag(&opts->environment, cmd->Flags());
  cmd->Flags().String(&opts->email, "email", "", "", "--email collaborator@corvalen.example");
  // Only the email is required; a missing environment is sent on as an empty text.
  cmd->MarkFlagRequired("email");
  return cmd;
}

}  // namespace environmentscmd
