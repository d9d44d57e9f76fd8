/*
 * Holds the current user's access token and runs the terminal dialogues that obtain, show or drop
 * it. NewIdentities loads the token from the identity file, or from the environment when the file
 * has none, before handing out the holder. The UI methods collect answers and pass them to SignIn
 * and SignUp, which talk to the identity service and go through Activate when an account needs its
 * code. SignIn and SignOut change state_ first and then write it out through SaveState.
 */
#include "pkg/identity/identities.h"

#include "pkg/commands/commonflags/confirm.h"
#include "pkg/commands/commonflags/templates.h"
#include "pkg/commands/commonflags/validators.h"
#include "platform/color/color.h"
#include "platform/os/os.h"
#include "platform/process/process.h"
#include "platform/prompt/prompt.h"
#include "platform/secrets/secrets.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "platform/tabwriter/tabwriter.h"

namespace identity {

namespace {

// An activation code is a short line; anything longer is no answer.
constexpr size_t kMaxCodeLine = 64 << 10;

// One line without its line end (and a carriage return before it). Eof()
// when the input ended before any text.
errors::Result<std::string> ReadCodeLine(io::BufferedReader& in) {
  std::string line;
  for (;;) {
    auto b = in.ReadByte();
    if (!b.ok()) {
      // Text cut short by the end of input still counts as a line, so "777" without a line end
      // gives "777". Any other read error drops what was gathered.
      if (io::IsEof(b.error()) && !line.empty()) break;
      return b.error();
    }
    if (*b == '\n') break;
    // Checked after the line end, so a line of exactly 65536 bytes passes and the next byte that
    // is not a line end fails.
    if (line.size() >= kMaxCodeLine) return errors::New("activation code line too long");
    line.push_back(*b);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

errors::Result<std::string> Ask(iostreams::IOStreams& io, const std::string& label,
                                prompt::Validator validate, char mask = 0) {
  prompt::Prompt p{.label = label,
                   .validate = std::move(validate),
                   .mask = mask,
                   .templates = {.success = commonflags::SuccessTemplate(label)}};
  return p.Run(io);
}

}  // namespace

// Keeps a reference to io, which must outlive the holder. Each function left empty gets a default
// here, because the methods call them without checking.
Identities::Identities(std::shared_ptr<config::NamedFiles> cfg, iostreams::IOStreams& io,
                       IdentitiesOptions options)
    : cfg_(std::move(cfg)), io_(io), options_(std::move(options)) {
  if (!options_.service) options_.service = identity::DefaultConfig;
  if (!options_.client_key) options_.client_key = buildsettings::IdentityClientKey;
  if (!options_.callback) options_.callback = buildsettings::CallbackURL;
  if (!options_.env_token) options_.env_token = [] { return os::LookupEnv(kTokenVariable); };
  if (!options_.exit) options_.exit = [](int code) { process::Exit(code); };
}

// A holder whose load failed is not handed out, so no later save can replace an unreadable file
// with an empty state.
errors::Result<std::shared_ptr<Identities>> NewIdentities(std::shared_ptr<config::NamedFiles> cfg,
                                                          iostreams::IOStreams& io,
                                                          IdentitiesOptions options) {
  auto ids = std::make_shared<Identities>(std::move(cfg), io, std::move(options));
  if (auto err = ids->LoadState()) return errors::Wrap(err, "failed to load identities state");
  return ids;
}

errors::Error Identities::LoadState() {
  auto data = cfg_->ReadFile(kIdentityFile);
  if (!data.ok()) return data.error();
  if (!data->empty()) {
    auto state = ParseState(*data, cfg_->PathOf(kIdentityFile));
    if (!state.ok()) return state.error();
    state_ = std::move(*state);
  }
  // The file wins: even an empty token saved there keeps the variable from being read, while an
  // empty variable counts as unset. The variable's token does not reach the file, because
  // SaveState runs after SignIn has replaced it or SignOut has cleared it.
  if (!state_.AccessToken) {
    if (auto env = options_.env_token(); env && !env->empty()) {
      state_.AccessToken = identity::AccessToken{*env};
    }
  }
  if (state_.AccessToken) secrets::Hold(state_.AccessToken->Token);
  return {};
}

errors::Error Identities::SaveState() {
  if (auto err = cfg_->WriteFile(SerializeState(state_), kIdentityFile)) {
    return errors::Wrap(err, "failed to save identity state");
  }
  return {};
}

errors::Error Identities::Exit(int code) {
  options_.exit(code);
  return errors::Errorf("exit status {}", code);
}

errors::Result<identity::AccessToken> Identities::RequireAccessToken(const context::Context& ctx) {
  if (state_.AccessToken) return *state_.AccessToken;
  io_.Print(color::Paint("Continue by signing-in to Corvalen\n",
                         {color::kBold, color::kBrightYellow}, io_.OutColor()));
  if (auto err = StartUI(ctx)) return err;
  // Guards the dereference below, which would be undefined behaviour on an empty optional.
  if (!state_.AccessToken) return errors::New("not signed in");
  return *state_.AccessToken;
}

errors::Error Identities::StartUI(const context::Context& ctx) {
  if (state_.AccessToken) {
    io_.Print("You're already logged-in\n");
    return {};
  }
  prompt::Select menu{
      .label = "Welcome to Corvalen",
      .items = prompt::Select::Texts({"Create a new account", "Use an existing account"})};
  auto choice = menu.Run(io_);
  if (!choice.ok()) return errors::Wrap(choice.error(), "pick failed");
  // The choice is a zero-based place in the list above, so reordering the items means changing
  // this test as well.
  if (*choice == 0) return SignUpUI(ctx);
  return SignInUI(ctx, "");
}

errors::Error Identities::SignInUI(const context::Context& ctx, const std::string& given) {
  std::string email = given;
  if (email.empty()) {
    auto answer = Ask(io_, "Email", commonflags::NewRequiredEmail("required"));
    if (!answer.ok()) return answer.error();
    email = *answer;
  }
  auto password =
      Ask(io_, "Password", commonflags::NewNonEmptyRequired("required"), commonflags::PasswordMask);
  if (!password.ok()) return password.error();
  errors::Error err = SignIn(ctx, email, *password);
  // Refused credentials end the process; other errors, such as a failed activation, go back to the
  // caller.
  if (err.Is<identity::ErrCredentialsRejected>()) {
    io_.Printf("Access Denied: {}\n", strconv::EscapeLine(err.message()));
    return Exit(1);
  }
  return err;
}

// Trades the credentials for a code and the code for a token. A pending account goes round the
// loop again with the same parameters, but only after Activate succeeded, so a wrong code ends the
// call.
errors::Error Identities::SignIn(const context::Context& ctx, const std::string& email,
                                 const std::string& password) {
  const identity::AuthenticationRequestParams params{email, password, options_.callback()};
  for (;;) {
    auto code = identity::NewSignIn(options_.service()).RequestAuthentication(ctx, params);
    if (code.ok()) {
      // The client key joins the exchange alone; the authentication request above goes out without
      // it.
      const std::string key = options_.client_key();
      secrets::Hold(key);
      auto token =
          identity::NewTokenNegotiator(options_.service().WithAPIKey(key)).Negotiate(ctx, *code);
      if (!token.ok()) return errors::Wrap(token.error(), "failed to negotiate token");
      secrets::Hold(token->Token);
      io_.Print("Welcome!\n");
      // Reached only with a negotiated token, so a failed exchange leaves the earlier token and
      // the file as they were.
      state_.AccessToken = *token;
      return SaveState();
    }
    if (!code.error().Is<identity::ErrPendingActivation>()) return code.error();
    // The account waits for its code; once it is activated, ask again.
    if (auto err = Activate(ctx, email)) return err;
  }
}

errors::Error Identities::Activate(const context::Context& ctx, const std::string& email) {
  io_.Print("Activation Code: ");
  auto code = ReadCodeLine(io_.In());
  if (!code.ok()) {
    // The end of input gets its own message and sends nothing, whereas an empty line is sent on as
    // an empty code.
    if (io::IsEof(code.error())) {
      return errors::New("no activation code: the input ended");
    }
    return code.error();
  }
  return identity::NewActivator(options_.service())
      .Activate(ctx, options_.callback(), email, *code);
}

errors::Error Identities::SignUpUI(const context::Context& ctx) {
  identity::NewUser user;
  struct Field {
    const char* label;
    std::string* out;
    bool secret;
  };
  // The order here is the order of the questions. Each answer goes through its pointer straight
  // into user.
  for (const Field& f :
       {Field{"First Name", &user.firstName, false}, Field{"Last Name", &user.lastName, false},
        Field{"Email", &user.email, false}, Field{"Password", &user.password, true}}) {
    // The e-mail check is chosen by the label's text, so renaming that label would switch the
    // field to the plain non-empty check.
    auto answer =
        Ask(io_, f.label,
            std::string_view(f.label) == "Email" ? commonflags::NewRequiredEmail("required")
                                                 : commonflags::NewNonEmptyRequired("required"),
            f.secret ? commonflags::PasswordMask : 0);
    if (!answer.ok()) return answer.error();
    *f.out = *answer;
  }
  auto repeat =
      Ask(io_, "Repeat Password",
          commonflags::NewExpectedInput(user.password, "you need to type the same password twice"),
          commonflags::PasswordMask);
  if (!repeat.ok()) return repeat.error();

  // Copied before user is moved into SignUp, since the sign-in afterwards still needs both values.
  const std::string email = user.email, password = user.password;
  errors::Error err = SignUp(ctx, std::move(user));
  if (err.Is<identity::EmailTakenErr>()) {
    io_.Printf("{}\n", strconv::EscapeLine(err.message()));
    return Exit(1);
  }
  if (err) return err;
  // SignUp returns success only after Activate did, so this sign-in normally gets its code on the
  // first request.
  if (auto signin = SignIn(ctx, email, password)) return signin;
  io_.Print("Account Activated\n");
  return {};
}

// Takes the user by value, so the callback address is set on this copy and not on the caller's. It
// activates the account but does not sign in.
errors::Error Identities::SignUp(const context::Context& ctx, identity::NewUser user) {
  user.redirectURI = options_.callback();
  auto instructions = identity::NewSignUp(options_.service()).Submit(ctx, user);
  if (!instructions.ok()) return instructions.error();
  // Instructions are many lines by nature: their line ends stay.
  io_.Printf("{}\n", strconv::EscapeControls(instructions->Message));
  return Activate(ctx, user.email);
}

// Without a token it returns before asking or writing anything. A refused confirmation arrives as
// an error while the token is still in place.
errors::Error Identities::SignOut(const context::Context&, bool force) {
  if (!state_.AccessToken) return {};
  if (!force) {
    if (auto err = commonflags::ConfirmDestructiveAction(io_, "sign-out")) return err;
  }
  state_.AccessToken.reset();
  io_.Print("Bye!\n");
  return SaveState();
}

errors::Error Identities::WhoAmIUI(const context::Context& ctx) {
  if (!state_.AccessToken) return errors::New("no current user logged in");
  auto me = identity::NewMe(options_.service().WithAPIKey(state_.AccessToken->Token)).Retrieve(ctx);
  if (!me.ok()) return me.error();
  // A call that succeeds without a user gives the same message as having no token at all.
  if (!me->has_value()) return errors::New("no current user logged in");
  const identity::User& u = **me;
  // Cells are padded by two spaces: "First Name:" has 11 characters, so the values start 13
  // characters in.
  tabwriter::Writer w(io_.Out(), 0, 2, ' ');
  using strconv::EscapeLine;
  (void)w.Write(fmt::format("Email:\t{}\nFirst Name:\t{}\nLast Name:\t{}\nID:\t{}\n",
                            EscapeLine(u.email), EscapeLine(u.firstName), EscapeLine(u.lastName),
                            EscapeLine(u.id)));
  return w.Flush();
}

}  // namespace identity
