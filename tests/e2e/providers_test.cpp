// The providers group through the test build against the local platform
// (the standalone platform in this process): piped input for the plain
// roads, a pseudo-terminal where masking and the pickers' colours show.
#include <gtest/gtest.h>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"

namespace {

namespace keys = pty::keys;

constexpr char kToken[] = "e2e-providers-token";
// Fixes the address in the guide links, so the expected messages can be written out in full.
constexpr char kSite[] = "https://site.corvalen.test";

// The calls are cleared at the end of construction, so Operations() holds only what the test
// itself causes. With seed on, the platform starts with an account named local, which several
// tests count on.
class ProvidersE2E : public e2e::PlatformE2E {
 protected:
  explicit ProvidersE2E(bool seed = true) : PlatformE2E(kToken, Options(seed)) {
    r_.SetEnv("TOLV_TESTING_HOME_PAGE", kSite);
    platform_.api().ClearCalls();
  }
  static fake::StandaloneOptions Options(bool seed) {
    fake::StandaloneOptions o;
    o.state.seed = seed;
    return o;
  }

  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input, std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  // The body of the first creation, or an empty string if there was none; later creations in the
  // same test are not seen.
  std::string CreateBody() {
    auto calls = platform_.api().Calls("createProviderAccount");
    return calls.empty() ? "" : calls.front().request.body;
  }

  // The base class builds a session's environment from scratch and takes nothing set on r_, so the
  // home page must be passed again here. The same holds for any other r_.SetEnv or UnsetEnv: it
  // does not reach a session.
  std::unique_ptr<pty::Session> Start(std::vector<std::string> args) {
    return PlatformE2E::Start(std::move(args), {std::string("TOLV_TESTING_HOME_PAGE=") + kSite});
  }
};

class EmptyProvidersE2E : public ProvidersE2E {
 protected:
  EmptyProvidersE2E() : ProvidersE2E(false) {}
};

TEST_F(ProvidersE2E, FullFlagsSendOneRequestAndAskNothing) {
  auto res = Run({"providers", "create", "mine", "--vendor", "do", "--token", "tok-123"});
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_EQ(res.out, "Provider account mine created\n");
  EXPECT_EQ(res.err, "");
  // Comparing the whole list also rules out a lookup before or after the creation.
  EXPECT_EQ(Operations(), std::vector<std::string>{"createProviderAccount"});

  auto list = Run({"prv", "ls"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The first line is the seeded account. The short names prv and ls reach the same command as
  // providers list.
  EXPECT_EQ(list.out, "local [vendor: do]\nmine [vendor: do]\n");
}

TEST_F(ProvidersE2E, AwsWithOnlyTheKeyIDAsksOnlyTheSecret) {
  // The spaces around the secret are there to be trimmed: the body below holds it without them.
  auto res = Run({"provider", "create", "web", "--vendor", "aws", "--access-key-id", "AKID"},
                 "  the-secret  \n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_EQ(res.err, "") << "no information line";
  EXPECT_NE(res.out.find("Secret Access Key"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("Access Key ID"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("the-secret"), std::string::npos) << "masked echo: " << res.out;
  EXPECT_NE(res.out.find("Provider account web created\n"), std::string::npos);
  EXPECT_NE(CreateBody().find(R"("secretAccessKey":"the-secret")"), std::string::npos)
      << CreateBody();
}

TEST_F(ProvidersE2E, InvalidVendorFailsBeforeAnyRequest) {
  // DO and Aws differ from valid vendors only in case, so the match is case-sensitive.
  for (const char* vendor : {"DO", "Aws", "azure"}) {
    auto res = Run({"providers", "create", "x", "--vendor", vendor, "--token", "t"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err.rfind(std::string("Error: vendor '") + vendor + "' is not valid\n", 0), 0u)
        << res.err;
    EXPECT_EQ(res.out, "");
  }
  EXPECT_TRUE(Operations().empty());
}

// Each input mixes refused answers with good ones. For aws the empty line is refused, key is taken
// as the ID, the blank line is refused and secret is taken as the secret. The information line
// must be all of stderr, while the refusals appear on stdout.
TEST_F(ProvidersE2E, InformationLineSaysOneOrThemAndBlankAnswersAreRefused) {
  const struct {
    const char* vendor;
    const char* input;
    const char* information;
  } cases[] = {
      {"do", "\n   \n tok \n",
       "You're going to need an API Token from DigitalOcean, follow the instructions on how to "
       "get one at https://site.corvalen.test/guides/vendors/do#credentials\n"},
      {"aws", "\nkey\n \nsecret\n",
       "You're going to need an Access Key ID and Secret Access Key from Amazon Web Services, "
       "follow the instructions on how to get them at "
       "https://site.corvalen.test/guides/vendors/aws#credentials\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vendor);
    auto res = Run({"providers", "create", "--vendor", c.vendor}, c.input);
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_EQ(res.err, c.information);
    EXPECT_NE(res.out.find(std::string("required, check ") + kSite + "/guides/vendors/" + c.vendor +
                           "#credentials"),
              std::string::npos)
        << res.out;
  }
  // The answers went trimmed; the server named the unnamed accounts.
  auto list = Run({"providers", "list"});
  EXPECT_NE(list.out.find("do-"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("aws-"), std::string::npos) << list.out;
}

TEST_F(ProvidersE2E, TheServersRefusalIsTheError) {
  // The seeded account already has this name, so the request is well formed and only the server
  // can refuse it.
  auto res = Run({"providers", "create", "local", "--vendor", "do", "--token", "t"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err.rfind("Error: a provider account named local already exists\n", 0), 0u)
      << res.err;
}

TEST_F(ProvidersE2E, CredentialsShowNowhereEvenInTheDebugDump) {
  r_.SetEnv("DEBUG", "1");
  const struct {
    std::vector<std::string> args;
    const char* input;
  } cases[] = {
      {{"providers", "create", "d1", "--vendor", "do", "--token", "Tk-9c1e"}, ""},
      {{"providers", "create", "a1", "--vendor", "aws", "--access-key-id", "AKIA-77f0"},
       "Sk-3b2a\n"},
      // Refused by the server: the error and the dumped reply hold none either.
      {{"providers", "create", "local", "--vendor", "do", "--token", "Tk-9c1e"}, ""},
  };
  for (const auto& c : cases) {
    auto res = Run(c.args, c.input);
    // Without this line in the output the dump would be off, and finding no secret below would
    // prove nothing.
    EXPECT_NE(res.err.find("PUT /providers/"), std::string::npos) << "dump is on: " << res.err;
    // Every secret is looked for in each case, on both streams, so it does not matter which
    // command was given which one.
    for (const char* secret : {"Tk-9c1e", "AKIA-77f0", "Sk-3b2a"}) {
      EXPECT_EQ((res.out + res.err).find(secret), std::string::npos) << secret << "\n"
                                                                     << res.out << res.err;
    }
  }
}

TEST_F(ProvidersE2E, ListShowsIdentifiersWhenAskedWithSortedKeys) {
  auto res = Run({"providers", "list", "--show-identifiers", "ignored", "words"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  // The extra words change nothing, and id comes before vendor because the keys are sorted.
  EXPECT_EQ(res.out, std::string("local [id: ") + fake::Seeded::kProviderID + ", vendor: do]\n");
}

TEST_F(EmptyProvidersE2E, ListWithoutAccountsOnlyHints) {
  auto res = Run({"providers", "list"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.out, "");
  // The hint goes to stderr, so a script reading stdout gets an empty list and a zero exit code.
  EXPECT_EQ(res.err,
            "Unfortunately, you have no providers, try running: tolv help providers create\n");
}

TEST_F(ProvidersE2E, RootHelpListsTheGroupAndTheGroupShowsItsOwnHelp) {
  auto root = Run({"--help"});
  EXPECT_NE(root.out.find("providers"), std::string::npos) << root.out;

  // An unknown subcommand prints the group's help and counts as success, without a request.
  auto help = Run({"providers", "nosuch"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("Provider account hold the credentials"), std::string::npos) << help.out;
  EXPECT_TRUE(Operations().empty());
}

TEST_F(ProvidersE2E, SignedOutCreationAsksToSignInBeforeSendingAnything) {
  // Takes away the token the base fixture set. The input is empty, so the sign-in cannot go on and
  // the command ends with 1, although the flags give everything the creation needs.
  r_.UnsetEnv("CORVALEN_TOKEN");
  auto res = Run({"providers", "create", "x", "--vendor", "do", "--token", "t"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out.rfind("Continue by signing-in to Corvalen\n", 0), 0u) << res.out;
  EXPECT_TRUE(Operations().empty());
}

// ---- under a terminal ----

TEST_F(ProvidersE2E, TypedCredentialsAreMaskedUnlessUnmasked) {
  auto s = Start({"providers", "create", "masked", "--vendor", "aws"});
  ASSERT_TRUE(s->ExpectScreen("Access Key ID:"));
  s->Send("AKIA-typed");
  // Ten characters typed, ten stars shown. Waiting for them before Enter makes sure the masked
  // field was really drawn.
  ASSERT_TRUE(s->ExpectScreen("Access Key ID: **********"));
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("v Access Key ID: "));
  ASSERT_TRUE(s->ExpectScreen("Secret Access Key:"));
  s->Send("sec-typed");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provider account masked created"));
  EXPECT_EQ(s->Wait(), 0);
  // Output() keeps what was written, escape codes included, so it also catches a secret that was
  // shown for a moment and then drawn over.
  EXPECT_EQ(s->Output().find("AKIA-typed"), std::string::npos);
  EXPECT_EQ(s->Output().find("sec-typed"), std::string::npos);

  auto u = Start({"providers", "create", "open", "--vendor", "do", "--unmasked"});
  ASSERT_TRUE(u->ExpectScreen("Token:"));
  u->Send("visible-tok");
  ASSERT_TRUE(u->ExpectScreen("Token: visible-tok"));
  u->Send(keys::kEnter);
  ASSERT_TRUE(u->Expect("Provider account open created"));
  EXPECT_EQ(u->Wait(), 0);
}

TEST_F(ProvidersE2E, BlankTokenIsRefusedWhileTyping) {
  auto s = Start({"providers", "create", "blank", "--vendor", "do"});
  ASSERT_TRUE(s->ExpectScreen("Token:"));
  s->Send("   ");
  // The refusal must show up while typing, before Enter is sent.
  ASSERT_TRUE(
      s->ExpectScreen(std::string("required, check ") + kSite + "/guides/vendors/do#credentials"));
  s->Send(keys::kEnter);  // refused: still asking
  s->Send("t");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provider account blank created"));
  EXPECT_EQ(s->Wait(), 0);
  // Only t arrives: the blanks typed before it do not reach the server.
  EXPECT_NE(CreateBody().find(R"("token":"t")"), std::string::npos) << CreateBody();
}

TEST_F(ProvidersE2E, VendorPickerThenTheInformationLineThenThePrompts) {
  auto s = Start({"providers", "create", "picked"});
  // Both rows must be on the screen before a key is sent. The cursor starts on do, so one Down
  // lands on aws.
  ASSERT_TRUE(s->ExpectScreen("[do] DigitalOcean"));
  ASSERT_TRUE(s->ExpectScreen("[aws] Amazon Web Services"));
  // The row under the cursor is blue.
  EXPECT_NE(s->Output().find("\x1b[34m[do] DigitalOcean"), std::string::npos) << s->Output();
  s->Send(keys::kDown);
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("v Vendor: Amazon Web Services"));
  // The information line depends on the vendor, so it can come only after the choice, and it comes
  // before the first prompt.
  ASSERT_TRUE(s->ExpectScreen("follow the instructions on how to get them at"));
  ASSERT_TRUE(s->ExpectScreen("Access Key ID:"));
  s->Send("k");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Secret Access Key:"));
  s->Send("s");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("Provider account picked created"));
  EXPECT_EQ(s->Wait(), 0);
}

TEST_F(ProvidersE2E, InterruptedPromptCreatesNothing) {
  auto s = Start({"providers", "create", "gone", "--vendor", "do"});
  ASSERT_TRUE(s->ExpectScreen("Token:"));
  // Leaves a half-typed token in the field, so the interrupt has something that could be sent by
  // mistake; the empty operation list shows it was dropped.
  s->Send("half");
  s->Send(keys::kCtrlC);
  EXPECT_EQ(s->Wait(), 1);
  EXPECT_TRUE(Operations().empty());
}

}  // namespace
