// Who is signed in: the access token every API call sends, kept in the user
// configuration folder's "identity" file, and the terminal dialogues that
// get one (sign-in, sign-up with activation, the start menu).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "identity/identity.h"
#include "pkg/config/named_files.h"
#include "pkg/identity/state.h"
#include "platform/context/context.h"
#include "platform/errors/result.h"
#include "platform/iostreams/iostreams.h"

namespace identity {

inline constexpr char kIdentityFile[] = "identity";
inline constexpr char kTokenVariable[] = "CORVALEN_TOKEN";

// What the dialogues talk to; the defaults are the build's settings and the
// process's own exit.
struct IdentitiesOptions {
  // The identity service; the keys are put in per exchange.
  std::function<identity::Config()> service = identity::DefaultConfig;
  // The client key sent when a sign-in code is exchanged for a token.
  std::function<std::string()> client_key;
  // The callback address sent with sign-in, sign-up and activation.
  std::function<std::string()> callback;
  // A token used when the file holds none; never written to the file.
  std::function<std::optional<std::string>()> env_token;
  // Ends the process at once (refused credentials, a taken e-mail address).
  // Tests replace it with one that returns.
  std::function<void(int)> exit;
};

class Identities {
 public:
  Identities(std::shared_ptr<config::NamedFiles> cfg, iostreams::IOStreams& io,
             IdentitiesOptions options = {});

  std::optional<identity::AccessToken> GetAccessToken() const { return state_.AccessToken; }
  bool IsLoggedIn() const { return state_.AccessToken.has_value(); }

  // The held token; without one, says so and runs the start menu first.
  errors::Result<identity::AccessToken> RequireAccessToken(const context::Context& ctx);

  // Asks for what is missing (the e-mail when empty, always the password).
  errors::Error SignInUI(const context::Context& ctx, const std::string& email);
  errors::Error SignIn(const context::Context& ctx, const std::string& email,
                       const std::string& password);
  errors::Error SignUpUI(const context::Context& ctx);
  errors::Error SignUp(const context::Context& ctx, identity::NewUser user);
  // Reads the activation code from standard input and sends it.
  errors::Error Activate(const context::Context& ctx, const std::string& email);
  // Sign-up or sign-in, chosen from a menu.
  errors::Error StartUI(const context::Context& ctx);
  // Drops the token (after a confirmation unless forced); nothing is sent.
  errors::Error SignOut(const context::Context& ctx, bool force);
  errors::Error WhoAmIUI(const context::Context& ctx);

  // Reads the identity file (and the token variable).
  errors::Error LoadState();

 private:
  errors::Error SaveState();
  // Ends the process; returns only when a test replaced the exit, with an
  // error that stands for it.
  errors::Error Exit(int code);

  std::shared_ptr<config::NamedFiles> cfg_;
  iostreams::IOStreams& io_;
  IdentitiesOptions options_;
  State state_;
};

// Makes the holder and loads the saved state: "failed to load identities
// state: <cause>" when the file cannot be read.
errors::Result<std::shared_ptr<Identities>> NewIdentities(std::shared_ptr<config::NamedFiles> cfg,
                                                          iostreams::IOStreams& io,
                                                          IdentitiesOptions options = {});

}  // namespace identity
