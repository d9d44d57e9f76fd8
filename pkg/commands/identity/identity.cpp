/*
 * Builds the identity command group, whose subcommands each pass control to one operation of a
 * shared Identities object. Leaf wraps an action in a command; NewRootCommand supplies the
 * actions, binds the flags and attaches the results to the group. A flag's value lives in shared
 * storage that the action also holds, so the action sees what parsing wrote.
 */
#include "pkg/commands/identity/identity.h"

namespace identitycmd {

namespace {

using Action = std::function<errors::Error(identity::Identities&)>;

// Makes a command that ignores its arguments and returns the action's error as its own. The
// callback keeps copies of ids and action, so both outlive this call; ids must not be null, since
// the callback dereferences it.
std::unique_ptr<cli::Command> Leaf(std::string use, std::string short_text,
                                   std::shared_ptr<identity::Identities> ids, Action action) {
  auto cmd = std::make_unique<cli::Command>(std::move(use));
  cmd->SetShort(std::move(short_text)).SetRun([ids, action](cli::Command&, const cli::Args&) {
    return action(*ids);
  });
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewRootCommand(const context::Context& ctx,
                                             std::shared_ptr<identity::Identities> ids) {
  auto group = std::make_unique<cli::Command>("identity");
  group->SetShort("Sign-in and Sign-up for user accounts").AddAlias("id").AddAlias("auth");
  group->SetRun([](cli::Command& cmd, const cli::Args&) {
    cmd.PrintHelp();
    return errors::Error();
  });

  // The flag writes through the raw pointer taken below, and the action reads the string only when
  // it runs. The captured shared_ptr keeps that storage alive after this function returns.
  auto email = std::make_shared<std::string>();
  auto sign_in = Leaf("sign-in", "login with your Corvalen credentials", ids,
                      [ctx, email](identity::Identities& i) { return i.SignInUI(ctx, *email); });
  sign_in->AddAlias("login").AddAlias("signin");
  sign_in->Flags().String(email.get(), "email", "e", "", "");
  group->AddCommand(std::move(sign_in));

  auto sign_up = Leaf("sign-up", "create a new Corvalen account", ids,
                      [ctx](identity::Identities& i) { return i.SignUpUI(ctx); });
  sign_up->AddAlias("signup");
  group->AddCommand(std::move(sign_up));

  // Capturing a plain bool would freeze it at false before any parsing; through the pointer,
  // SignOut gets true after --force or -f.
  auto force = std::make_shared<bool>(false);
  auto sign_out =
      Leaf("sign-out", "clears local login credentials and invalidates API session", ids,
           [ctx, force](identity::Identities& i) { return i.SignOut(ctx, *force); });
  sign_out->AddAlias("logout").AddAlias("signout");
  sign_out->Flags().Bool(force.get(), "force", "f", false,
                         "forces the sign-out without confirmation");
  group->AddCommand(std::move(sign_out));

  group->AddCommand(Leaf("start", "prompts to sign-in or sign-up", ids,
                         [ctx](identity::Identities& i) { return i.StartUI(ctx); }));
  group->AddCommand(Leaf("whoami", "display the current logged in user", ids,
                         [ctx](identity::Identities& i) { return i.WhoAmIUI(ctx); }));
  return group;
}

void ExportToAbsoluteRoot(const context::Context& ctx, std::shared_ptr<identity::Identities> ids,
                          cli::Command& root) {
  root.AddCommand(NewRootCommand(ctx, std::move(ids)));
}

}  // namespace identitycmd
