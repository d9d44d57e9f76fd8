/*
 * Runs the identity holder and its state text against a fake identity service and a temporary
 * folder, with typed input given as a string. Each call of the fixture's Make builds a new holder
 * over the same folder and service, so two calls stand for two starts of the program. Tests then
 * compare what the latest holder printed, what the file contains and which requests the service
 * saw. Exit codes are recorded instead of ending the process, so the error returned after an exit
 * can be checked too.
 */
#include "pkg/identity/identities.h"

#include <gtest/gtest.h>

#include "pkg/config/named_files.h"
#include "platform/fs/fs.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/support/temp_dir.h"

namespace {

using fake::IdentityService;

// A token with HTML characters, which the file holds escaped.
const char kSignedIn[] = "{\n  \"access_token\": {\n   \"token\": \"tok-\\u003c1\\u003e\"\n  }\n }";
// Signing out leaves the key with a null value. The spacing, down to the single space before the
// last brace, is compared byte for byte.
const char kSignedOut[] = "{\n  \"access_token\": null\n }";

// The writer must give one exact text, while the parser accepts more: keys in any letter case,
// unknown members, repeated keys and a leading byte order mark.
TEST(StateTest, FileText) {
  EXPECT_EQ(identity::SerializeState({identity::AccessToken{"tok-<1>"}}), kSignedIn);
  EXPECT_EQ(identity::SerializeState({}), kSignedOut);

  // In token, nullopt means signed out, as for "{}", while an empty string means a token that is
  // present but blank, as for an access_token of "{}".
  struct Case {
    const char* text;
    bool ok;
    std::optional<std::string> token;
  } cases[] = {
      {kSignedIn, true, "tok-<1>"},
      {kSignedOut, true, std::nullopt},
      {"null", true, std::nullopt},
      {"{}", true, std::nullopt},
      {R"({"access_token":{}})", true, ""},
      {R"({"Access_Token":{"TOKEN":"t"},"other":1})", true, "t"},
      // A later member of the same key wins, whatever its spelling.
      {R"({"access_token":{"token":"a","TOKEN":"b"},"Access_Token":null})", true, std::nullopt},
      {R"({"access_token":{"token":"a","TOKEN":"b"}})", true, "b"},
      {R"({"access_token":{"token":"a","Token":"b","token":"c"}})", true, "c"},
      {"\xEF\xBB\xBF{\"access_token\":{\"token\":\"t\"}}", true, "t"},  // an editor's mark
      {"{", false, std::nullopt},
      {R"({"access_token":"t"})", false, std::nullopt},
      {R"({"access_token":{"token":5}})", false, std::nullopt},
      {"[]", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto state = identity::ParseState(c.text, "/cfg/identity");
    ASSERT_EQ(state.ok(), c.ok) << c.text;
    if (!c.ok) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test
      // that leaves the parser's own wording open.
      EXPECT_EQ(state.error().message().rfind("corrupt identity state: /cfg/identity: ", 0), 0u)
          << state.error().message();
      continue;
    }
    ASSERT_EQ(state->AccessToken.has_value(), c.token.has_value()) << c.text;
    if (c.token) {
      EXPECT_EQ(state->AccessToken->Token, *c.token) << c.text;
    }
  }
}

// Shares one folder, one service with Ann's account and one list of exit codes across all the
// holders a test makes.
class IdentitiesTest : public ::testing::Test {
 protected:
  IdentitiesTest() : files_(std::make_shared<config::FolderFiles>(dir_.path())) {
    svc_.AddAccount({"ann@example.com", "secret", "Ann", "Bee", "usr-ann"});
  }

  // A holder over the folder, reading input from text.
  std::shared_ptr<identity::Identities> Make(const std::string& input = "") {
    // Replaces the stream that the previous holder refers to, so a holder from an earlier Make
    // must not print or read after this. Out() likewise shows the latest holder's output alone.
    io_ = std::make_unique<iostreams::TestIOStreams>(input);
    identity::IdentitiesOptions o;
    o.service = [this] { return identity::Config{"", svc_.URL()}; };
    o.client_key = [] { return std::string(IdentityService::kClientKey); };
    o.callback = [] { return std::string(IdentityService::kCallback); };
    // Reads the member when the holder loads, so a test sets env_token_ before calling Make.
    o.env_token = [this] { return env_token_; };
    // Returns to the caller, so Identities::Exit goes on to produce its "exit status" error.
    o.exit = [this](int code) { exits_.push_back(code); };
    auto ids = identity::NewIdentities(files_, *io_, std::move(o));
    // An EXPECT is needed because the ASSERT macros return without a value and do not compile in a
    // function that returns one.
    EXPECT_TRUE(ids.ok()) << ids.error().message();
    return ids.ok() ? *ids : nullptr;
  }
  // A file not yet written reads as empty text, which the SignOut test relies on.
  std::string File() { return *files_->ReadFile("identity"); }
  // An error converts to true when it holds a failure, so ASSERT_FALSE around a call means that
  // the call succeeded.
  void PutFile(const std::string& text) { ASSERT_FALSE(files_->WriteFile(text, "identity")); }
  std::string Out() { return io_->OutText(); }

  const context::Context ctx_ = context::Background();
  // Must stay above files_: members are built in the order of declaration, and files_ takes its
  // path from this one.
  testsupport::TempDir dir_;
  std::shared_ptr<config::FolderFiles> files_;
  IdentityService svc_;
  std::unique_ptr<iostreams::TestIOStreams> io_;
  std::optional<std::string> env_token_;
  std::vector<int> exits_;
};

TEST_F(IdentitiesTest, SignInSavesTheTokenOwnerOnly) {
  auto ids = Make();
  EXPECT_FALSE(ids->IsLoggedIn());
  ASSERT_FALSE(ids->SignIn(ctx_, "ann@example.com", "secret"));
  EXPECT_EQ(Out(), "Welcome!\n");
  const std::string token = svc_.TokenOf("ann@example.com");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(ids->GetAccessToken()->Token, token);
  EXPECT_EQ(File(), "{\n  \"access_token\": {\n   \"token\": \"" + token + "\"\n  }\n }");
  // Read and write for the owner, nothing for group or others.
  EXPECT_EQ(*fs::Mode(dir_.path() + "/identity"), 0600);
  // The next process reads it back.
  EXPECT_EQ(Make()->GetAccessToken()->Token, token);
}

TEST_F(IdentitiesTest, PendingAccountIsActivatedThenSignedInWithoutAskingAgain) {
  // The last two values leave the account waiting for activation and set "777" as the code that
  // activates it.
  svc_.AddAccount({"new@example.com", "pw", "N", "U", "", false, "777"});
  auto ids = Make("777\n");
  ASSERT_FALSE(ids->SignIn(ctx_, "new@example.com", "pw"));
  // One code prompt followed directly by the welcome shows that neither the e-mail nor the
  // password was asked for again.
  EXPECT_EQ(Out(), "Activation Code: Welcome!\n");
  EXPECT_TRUE(svc_.Find("new@example.com")->activated);
}

// The same account serves all three rounds: the wrong code and the missing one both leave it
// pending, so the last round can still activate it.
TEST_F(IdentitiesTest, ActivationFailures) {
  svc_.AddAccount({"p@example.com", "pw", "P", "Q", "", false, "777"});
  auto ids = Make("bad\n");
  errors::Error err = ids->SignIn(ctx_, "p@example.com", "pw");
  EXPECT_TRUE(err.Is<identity::ErrInvalidActivationCode>()) << err.message();
  // The end of input is no code to send.
  ids = Make("");
  // Counted here because the round with the wrong code has already sent requests of its own.
  const size_t before = svc_.Requests().size();
  err = ids->SignIn(ctx_, "p@example.com", "pw");
  EXPECT_EQ(err.message(), "no activation code: the input ended");
  EXPECT_EQ(svc_.Requests().size(), before + 1);  // the sign-in only, no activation
  // A last line without a line end is still a code.
  ids = Make("777");
  EXPECT_FALSE(ids->SignIn(ctx_, "p@example.com", "pw"));
}

TEST_F(IdentitiesTest, RefusedCredentialsEndTheProcess) {
  // The two lines answer the e-mail and password prompts, since SignInUI is given an empty
  // address.
  auto ids = Make("ann@example.com\nwrong\n");
  errors::Error err = ids->SignInUI(ctx_, "");
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_NE(Out().find("Access Denied: wrong e-mail address or password\n"), std::string::npos)
      << Out();
  EXPECT_FALSE(ids->IsLoggedIn());
}

// The scripted redirect address carries no code, so the exchange has to fail before its request is
// sent.
TEST_F(IdentitiesTest, EmptyCodeInTheSignInAnswerSendsNoExchange) {
  svc_.Script("POST", "/authentication_codes",
              fake::Reply::Json(
                  201, R"({"status":201,"result":{"authenticatedRedirectURI":"https://cb/"}})"));
  auto ids = Make();
  errors::Error err = ids->SignIn(ctx_, "ann@example.com", "secret");
  EXPECT_EQ(err.message().rfind("failed to negotiate token: ", 0), 0u) << err.message();
  // The exchange is the DELETE request, so finding none proves that it was not attempted.
  for (const auto& r : svc_.Requests()) EXPECT_NE(r.method, "DELETE");
}

TEST_F(IdentitiesTest, UnusableTokensAreRefusedAndNothingIsSaved) {
  // 16 * 1024 + 1 is 16385 bytes, one more than the limit.
  const std::string big(16 * 1024 + 1, 'k');
  struct Case {
    std::string json_token;  // as the reply's JSON text carries it
    std::string error;
  } cases[] = {
      {R"("")", "the identity service handed out an empty token"},
      {R"("tok\r\nSet-Cookie: x=1")",
       "the identity service handed out a token with a character that is not printable ASCII "
       "at offset 3"},
      {R"("t\u00e9k")",
       "the identity service handed out a token with a character that is not printable ASCII "
       "at offset 1"},
      {R"("tok en")",
       "the identity service handed out a token with a character that is not printable ASCII "
       "at offset 3"},
      {"\"" + big + "\"",
       "the identity service handed out a token of 16385 bytes, more than the 16 KiB allowed"},
  };
  // The file keeps what it held before.
  PutFile(kSignedOut);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Replaces the exchange reply alone; the code request before it is still answered by the fake
    // service from Ann's account.
    svc_.Script(
        "DELETE", "/authentication_codes/",
        fake::Reply::Json(200, R"({"status":200,"result":{"token":)" + c.json_token + "}}"));
    auto ids = Make();
    const std::string before = File();
    errors::Error err = ids->SignIn(ctx_, "ann@example.com", "secret");
    EXPECT_EQ(err.message(), "failed to negotiate token: " + c.error);
    EXPECT_FALSE(ids->IsLoggedIn());
    EXPECT_EQ(File(), before);
  }
  // The longest token allowed still signs in.
  const std::string longest(16 * 1024, 'k');
  // 16384 bytes is accepted, so the limit itself is allowed, and the new holder below reads the
  // same token back from the file.
  svc_.Script("DELETE", "/authentication_codes/",
              fake::Reply::Json(200, R"({"status":200,"result":{"token":")" + longest + "\"}}"));
  auto ids = Make();
  ASSERT_FALSE(ids->SignIn(ctx_, "ann@example.com", "secret"));
  EXPECT_EQ(Make()->GetAccessToken()->Token, longest);
}

TEST_F(IdentitiesTest, SignUpThroughLinePrompts) {
  // The lines answer, in order, first name, last name, e-mail, password, repeated password and
  // activation code.
  auto ids = Make("Cy\nDee\ncy@example.com\npw1\npw1\n424242\n");
  ASSERT_FALSE(ids->SignUpUI(ctx_)) << Out();
  auto a = svc_.Find("cy@example.com");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->first_name, "Cy");
  EXPECT_EQ(a->password, "pw1");
  EXPECT_TRUE(a->activated);
  const std::string out = Out();
  EXPECT_NE(out.find("We sent an activation code to your e-mail address.\nActivation Code: "),
            std::string::npos)
      << out;
  // "Welcome!\n" has 9 characters and "Account Activated\n" has 18, which makes the 27 compared
  // here.
  EXPECT_EQ(out.substr(out.size() - 27), "Welcome!\nAccount Activated\n");
  EXPECT_TRUE(ids->IsLoggedIn());
  EXPECT_EQ(out.find("pw1"), std::string::npos);  // passwords are never echoed

  // No code line is needed this time: the address is taken, so the flow ends before activation.
  // The single recorded exit also shows that the first run had none.
  auto again = Make("Cy\nDee\ncy@example.com\npw1\npw1\n");
  (void)again->SignUpUI(ctx_);
  EXPECT_EQ(exits_, std::vector<int>{1});
  EXPECT_NE(Out().find("email address cy@example.com is already registered\n"), std::string::npos);
}

TEST_F(IdentitiesTest, SignUpInstructionsKeepTheirLinesWithControlsEscaped) {
  // Instructions are many lines by nature; a control character in them is
  // shown as text, never acted on.
  svc_.Script(
      "POST", "/users",
      fake::Reply::Json(201, R"({"status":201,"result":{"instructions":)"
                             R"("Step 1:\tcheck your mail\nStep 2:\r\ntype the code\u001b[2J"}})"));
  // The empty line is sent as an empty code. The result is ignored below because the test looks at
  // the printed text alone.
  auto ids = Make("\n");
  identity::NewUser user;
  user.email = "cy@example.com";
  user.password = "pw1";
  (void)ids->SignUp(ctx_, user);
  // The tab and both kinds of line end come through unchanged, while the escape character turns
  // into the four visible characters \x1b.
  EXPECT_EQ(Out().rfind(
                "Step 1:\tcheck your mail\nStep 2:\r\ntype the code\\x1b[2J\nActivation Code: ", 0),
            0u)
      << Out();
}

TEST_F(IdentitiesTest, EnvironmentTokenIsUsedButNeverSaved) {
  env_token_ = "env-tok";
  auto ids = Make();
  EXPECT_EQ(ids->GetAccessToken()->Token, "env-tok");
  // Forced, so no confirmation is read. The save that follows writes a null token, not the one
  // from the variable.
  ASSERT_FALSE(ids->SignOut(ctx_, true));
  EXPECT_EQ(Out(), "Bye!\n");
  EXPECT_EQ(File(), kSignedOut);
  EXPECT_FALSE(ids->IsLoggedIn());
  // The variable applies again at the next start; a saved token wins over it.
  EXPECT_EQ(Make()->GetAccessToken()->Token, "env-tok");
  PutFile(kSignedIn);
  EXPECT_EQ(Make()->GetAccessToken()->Token, "tok-<1>");
  // An empty variable counts as unset, so with a signed-out file the holder starts without a
  // token.
  env_token_ = "";
  PutFile(kSignedOut);
  EXPECT_FALSE(Make()->IsLoggedIn());
}

TEST_F(IdentitiesTest, SignOut) {
  auto ids = Make();
  // There is no input to answer a confirmation, so success here shows that none was asked for.
  ASSERT_FALSE(ids->SignOut(ctx_, false));  // not signed in: nothing at all
  EXPECT_EQ(Out(), "");
  EXPECT_EQ(File(), "");

  PutFile(kSignedIn);
  ids = Make("n\n");
  // A refusal comes back as an error, and both the held token and the file stay as they were.
  errors::Error refused = ids->SignOut(ctx_, false);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(ids->IsLoggedIn());
  EXPECT_EQ(File(), kSignedIn);

  ids = Make("y\n");
  ASSERT_FALSE(ids->SignOut(ctx_, false));
  EXPECT_NE(Out().find("Bye!\n"), std::string::npos);
  EXPECT_EQ(File(), kSignedOut);
}

TEST_F(IdentitiesTest, CorruptFileStopsTheStart) {
  PutFile("{");
  // Built directly because Make expects loading to succeed. The default options are enough, as the
  // file is parsed before any of their functions is called.
  iostreams::TestIOStreams io;
  auto ids = identity::NewIdentities(files_, io);
  ASSERT_FALSE(ids.ok());
  // The text is the single byte "{", so the end is found at offset 1, which is column 2 when
  // columns count from one.
  EXPECT_EQ(ids.error().message(),
            "failed to load identities state: corrupt identity state: " +
                fs::Join(dir_.path(), "identity") +
                ": unexpected end of JSON input at line 1, column 2 (offset 1)");
}

TEST_F(IdentitiesTest, WhoAmI) {
  auto ids = Make();
  EXPECT_EQ(ids->WhoAmIUI(ctx_).message(), "no current user logged in");
  PutFile(kSignedIn);  // a token the service does not know
  ids = Make();
  EXPECT_EQ(ids->WhoAmIUI(ctx_).message(), "no current user logged in");

  // Makes the same saved token known to the service and ties it to Ann; the file needs no change.
  svc_.AcceptToken("tok-<1>", "ann@example.com");
  ids = Make();
  ASSERT_FALSE(ids->WhoAmIUI(ctx_));
  // The values line up two spaces after the longest label, "First Name:".
  EXPECT_EQ(Out(),
            "Email:       ann@example.com\n"
            "First Name:  Ann\n"
            "Last Name:   Bee\n"
            "ID:          usr-ann\n");
}

TEST_F(IdentitiesTest, RequireAccessToken) {
  PutFile(R"({"access_token":{"token":""}})");
  auto ids = Make();
  auto held = ids->RequireAccessToken(ctx_);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(held->Token, "");  // an empty token counts
  EXPECT_EQ(Out(), "");

  PutFile(kSignedOut);
  // "2" picks the second menu item, sign-in; the other lines are the e-mail and the password.
  ids = Make("2\nann@example.com\nsecret\n");
  auto got = ids->RequireAccessToken(ctx_);
  ASSERT_TRUE(got.ok()) << got.error().message() << "\n" << Out();
  EXPECT_EQ(got->Token, svc_.TokenOf("ann@example.com"));
  EXPECT_EQ(Out().rfind("Continue by signing-in to Corvalen\n", 0), 0u) << Out();

  // The sign-in above saved a token, so the file is reset to bring the menu up again. With no
  // input left, the menu itself fails.
  PutFile(kSignedOut);
  ids = Make("");
  auto none = ids->RequireAccessToken(ctx_);
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error().message().rfind("pick failed: ", 0), 0u) << none.error().message();
}

TEST_F(IdentitiesTest, StartMenuFirstItemSignsUpAndTheLeadInIsColoured) {
  auto ids = Make("1\nEd\nFo\ned@example.com\npw\npw\n424242\n");
  // Set before the call, because the colour setting is read when the lead-in is printed.
  io_->SetColor(true, false);
  auto got = ids->RequireAccessToken(ctx_);
  ASSERT_TRUE(got.ok()) << got.error().message() << "\n" << Out();
  EXPECT_EQ(got->Token, svc_.TokenOf("ed@example.com"));
  // The line end is part of the painted text, so the reset sequence comes after it.
  EXPECT_EQ(Out().rfind("\x1b[1m\x1b[93mContinue by signing-in to Corvalen\n\x1b[0m", 0), 0u)
      << Out();
  EXPECT_NE(Out().find("Account Activated\n"), std::string::npos);
}

// With a token held, the menu must not open; having no input to read, it would fail if it did.
TEST_F(IdentitiesTest, StartWhileSignedIn) {
  PutFile(kSignedIn);
  auto ids = Make();
  ASSERT_FALSE(ids->StartUI(ctx_));
  EXPECT_EQ(Out(), "You're already logged-in\n");
}

}  // namespace
