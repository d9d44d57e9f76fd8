// The identity commands as a user meets them with piped input, against the
// fake identity service: the files they leave, the start-up failures of a
// bad identity or workspace file, and a save that is killed half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/civil/civil.h"
#include "platform/civil/rfc3339.h"
#include "tests/e2e/runner.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/support/files.h"

namespace {

namespace stdfs = std::filesystem;
using fake::IdentityService;

// The exact bytes of the file after a sign-out, uneven indents included, since the tests compare
// it whole. The file is kept with a null token, not removed.
const std::string kSignedOut = "{\n  \"access_token\": null\n }";
// The token goes in without escaping, so it must hold no quote, backslash or control character.
std::string SignedIn(const std::string& token) {
  return "{\n  \"access_token\": {\n   \"token\": \"" + token + "\"\n  }\n }";
}

// The mask drops the set-id and sticky bits, so the result compares directly with values such as
// 0600.
int Mode(const stdfs::path& p) { return static_cast<int>(stdfs::status(p).permissions()) & 0777; }

// Runs commands one after another against one fake service and one home folder, so what a command
// saves is what the next one finds. The constructor sets the service's variables before any run.
class IdentityE2E : public ::testing::Test {
 protected:
  IdentityE2E() {
    for (const auto& [k, v] : svc_.TestingEnv()) r_.SetEnv(k, v);
    svc_.AddAccount({"ann@example.com", "secret", "Ann", "Bee", "usr-ann"});
  }
  // Checks for a hang here, so the tests need to look only at exit codes and text. Each line of
  // the input answers one question, in the order asked.
  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    auto res = r_.Run(args, input);
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  stdfs::path Folder() const { return stdfs::path(r_.home()) / ".doran-tix"; }
  std::string IdentityFile() const { return testsupport::ReadFile(Folder() / "identity"); }
  // Replaces whatever the file held. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before the next command starts.
  void PutIdentityFile(const std::string& text) {
    stdfs::create_directories(Folder());
    std::ofstream(Folder() / "identity", std::ios::binary) << text;
  }

  IdentityService svc_;
  e2e::Runner r_;
};

TEST_F(IdentityE2E, SignInWhoAmISignOutAndTheFilesOnDisk) {
  auto in = Run({"identity", "sign-in", "--email", "ann@example.com"}, "secret\n");
  ASSERT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_NE(in.out.find("Welcome!\n"), std::string::npos) << in.out;
  EXPECT_EQ(in.out.find("secret"), std::string::npos);
  // Read after the sign-in, because the file must hold the token the service has for the account
  // by then.
  const std::string token = svc_.TokenOf("ann@example.com");
  EXPECT_EQ(IdentityFile(), SignedIn(token));
  // The token is enough to act as the user, so only the owner may enter the folder or read the
  // file.
  EXPECT_EQ(Mode(Folder()), 0700);
  EXPECT_EQ(Mode(Folder() / "identity"), 0600);

  auto who = Run({"auth", "whoami"});
  ASSERT_EQ(who.exit_code, 0) << who.err;
  EXPECT_EQ(who.out,
            "Email:       ann@example.com\n"
            "First Name:  Ann\n"
            "Last Name:   Bee\n"
            "ID:          usr-ann\n");

  auto start = Run({"identity", "start"});
  EXPECT_EQ(start.out, "You're already logged-in\n");

  // Answering "n" counts as a failure, with exit code 1, and must leave the saved token as it was.
  // The runs here also go through other names of the same commands, such as "id logout" and "auth
  // whoami".
  auto refused = Run({"id", "logout"}, "n\n");
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(IdentityFile(), SignedIn(token));

  auto out = Run({"id", "signout"}, "y\n");
  ASSERT_EQ(out.exit_code, 0) << out.err;
  EXPECT_NE(out.out.find("Are you sure you want to sign-out [yn]"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find("Bye!\n"), std::string::npos);
  EXPECT_EQ(IdentityFile(), kSignedOut);
  EXPECT_EQ(Mode(Folder() / "identity"), 0600);

  // Signed out: nothing to do, nothing asked; whoami has nobody.
  auto again = Run({"identity", "sign-out"});
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.out, "");
  auto nobody = Run({"identity", "whoami"});
  EXPECT_EQ(nobody.exit_code, 1);
  // Searching backwards from position 0 can match only at the very start, so this means "begins
  // with" and lets more text follow.
  EXPECT_EQ(nobody.err.rfind("Error: no current user logged in\n", 0), 0u) << nobody.err;
}

TEST_F(IdentityE2E, TokenVariableIsUsedAndNeverWritten) {
  svc_.AcceptToken("env-token", "ann@example.com");
  r_.SetEnv("CORVALEN_TOKEN", "env-token");
  auto who = Run({"identity", "whoami"});
  ASSERT_EQ(who.exit_code, 0) << who.err;
  EXPECT_NE(who.out.find("ann@example.com"), std::string::npos);
  // The variable alone was enough for whoami, and its token must not reach the disk.
  EXPECT_FALSE(stdfs::exists(Folder() / "identity"));

  // With -f nothing is asked, so the output is exactly the farewell. The sign-out does write a
  // file, with a null token, and the run after it shows that the variable wins over that null.
  auto bye = Run({"identity", "sign-out", "-f"});
  EXPECT_EQ(bye.out, "Bye!\n");
  EXPECT_EQ(IdentityFile(), kSignedOut);
  // The next start takes the variable again.
  EXPECT_EQ(Run({"identity", "whoami"}).exit_code, 0);
}

TEST_F(IdentityE2E, PendingAccountAsksForTheCodeThenSignsIn) {
  svc_.AddAccount({"new@example.com", "pw", "N", "U", "", false, "777"});
  auto res = Run({"identity", "login", "-e", "new@example.com"}, "pw\n777\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  // Piped input is not echoed, so no line break comes between the question and the welcome.
  EXPECT_NE(res.out.find("Activation Code: Welcome!\n"), std::string::npos) << res.out;
  EXPECT_TRUE(svc_.Find("new@example.com")->activated);
  // The activation result is logged with the date prefix.
  EXPECT_EQ(res.err.find("activation res:"), std::string::npos);  // redirected: not logged

  // This account stays pending through both runs below. The first input ends before the code, the
  // second gives a wrong one, and neither may activate it, or the second run would not be asked
  // for a code at all.
  svc_.AddAccount({"late@example.com", "pw", "L", "T", "", false, "777"});
  auto eof = Run({"identity", "sign-in", "-e", "late@example.com"}, "pw\n");
  EXPECT_EQ(eof.exit_code, 1);
  EXPECT_NE(eof.err.find("Error: no activation code: the input ended\n"), std::string::npos)
      << eof.err;
  auto wrong = Run({"identity", "sign-in", "-e", "late@example.com"}, "pw\n000\n");
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("Error: invalid activation code\n"), std::string::npos) << wrong.err;
}

TEST_F(IdentityE2E, RefusedCredentialsAndTakenAddressEndWithOne) {
  // Without -e the first input line answers the e-mail question. A refusal by the service is told
  // on standard output and still ends with 1, but adds no "Error:" line on standard error.
  auto denied = Run({"identity", "sign-in"}, "ann@example.com\nnope\n");
  EXPECT_EQ(denied.exit_code, 1);
  EXPECT_NE(denied.out.find("Access Denied: wrong e-mail address or password\n"), std::string::npos)
      << denied.out;
  EXPECT_EQ(denied.err.find("Error:"), std::string::npos) << denied.err;

  // The password is given twice and no code follows, since a taken address ends the sign-up before
  // activation.
  auto taken = Run({"identity", "sign-up"}, "A\nB\nann@example.com\npw\npw\n");
  EXPECT_EQ(taken.exit_code, 1);
  EXPECT_NE(taken.out.find("email address ann@example.com is already registered\n"),
            std::string::npos)
      << taken.out;
  EXPECT_EQ(taken.err.find("Error:"), std::string::npos) << taken.err;
}

TEST_F(IdentityE2E, SignUpActivatesAndSignsIn) {
  // Six answers: first name, last name, e-mail, the password twice and the activation code.
  auto res = Run({"identity", "signup"}, "Cy\nDee\ncy@example.com\npw1\npw1\n424242\n");
  ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
  EXPECT_NE(res.out.find("Welcome!\nAccount Activated\n"), std::string::npos) << res.out;
  EXPECT_EQ(IdentityFile(), SignedIn(svc_.TokenOf("cy@example.com")));
}

TEST_F(IdentityE2E, EnvelopeStatusDecidesWhateverTheHTTPStatus) {
  // The sign-in must succeed under status 500, because the body reports success and a problem+json
  // body is still parsed. With text/html the body is not parsed, and the status is named in the
  // error instead.
  svc_.SetHTTPStatus(500);
  svc_.SetContentType("application/problem+json");
  auto res = Run({"identity", "sign-in", "-e", "ann@example.com"}, "secret\n");
  EXPECT_EQ(res.exit_code, 0) << res.out << res.err;
  svc_.SetContentType("text/html");
  // Needs the token saved by the sign-in above: without one, whoami would stop with "no current
  // user logged in" and this error would not appear.
  auto html = Run({"identity", "whoami"});
  EXPECT_EQ(html.err.rfind("Error: failed to parse operation response status 500\n", 0), 0u)
      << html.err;
}

TEST_F(IdentityE2E, GroupWithAnUnknownWordShowsItsHelp) {
  auto res = Run({"identity", "nosuch"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_NE(res.out.find("Sign-in and Sign-up for user accounts"), std::string::npos) << res.out;
  for (const char* name : {"sign-in", "sign-up", "sign-out", "start", "whoami"}) {
    EXPECT_NE(res.out.find(name), std::string::npos) << name;
  }
}

TEST_F(IdentityE2E, BadFilesStopEveryCommand) {
  // An object that is opened and never closed. Even a forced sign-out, which would replace the
  // file, and version, which needs no identity, stop on it. Only the start of the message is
  // compared here; the next test checks the reasons.
  PutIdentityFile("{");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"identity", "sign-out", "-f"}, {"version"}}) {
    auto res = Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out.rfind("failed to initialize environment: failed to initialize identities: "
                            "failed to load identities state: corrupt identity state: ",
                            0),
              0u)
        << res.out;
    EXPECT_EQ(res.out.back(), '\n');
  }
  // Taken away so that the damaged identity cannot be what stops the next run.
  stdfs::remove(Folder() / "identity");

  // A folder named like the workspace file above the working directory.
  stdfs::create_directories(stdfs::path(r_.workdir()) / "corvalen.json");
  stdfs::create_directories(stdfs::path(r_.workdir()) / "api");
  r_.SetWorkdir((stdfs::path(r_.workdir()) / "api").string());
  auto res = Run({"identity", "start"});
  EXPECT_EQ(res.exit_code, 1);
  const std::string want =
      "failed to initialize environment: failed to load workspace configuration: "
      "failed to load " +
      (stdfs::path(r_.workdir()) / "corvalen.json").string() + ": ";
  EXPECT_EQ(res.out.rfind(want, 0), 0u) << res.out;
}

// A damaged identity file stops every command with a line that names the
// file and the place of the damage, and shows nothing of what the file
// holds: no part of the token, wherever the damage is.
TEST_F(IdentityE2E, CorruptFileNamesThePlaceAndNeverShowsTheToken) {
  // Sixteen mixed characters, chosen so that no three in a row turn up in an ordinary message or
  // path, which the search below relies on.
  const std::string token = "QvZ7kXw2Rp9TmB4y";
  const std::string good = SignedIn(token);
  const size_t at = good.find(token);  // line 3, column 14, offset 35
  ASSERT_EQ(at, 35u);
  // The head ends with the quote that opens the token and the tail starts with the one that closes
  // it, so a case can damage the token or either quote.
  const std::string head = good.substr(0, at), tail = good.substr(at + token.size());
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {head + token.substr(0, 8), "unexpected end of JSON input at line 3, column 22 (offset 43)"},
      {head + token.substr(0, 8) + "\x01" + token.substr(8) + tail,
       "control character in string literal at line 3, column 22 (offset 43)"},
      {head + token.substr(0, 8) + "\\q" + token.substr(8) + tail,
       "invalid character in string escape code at line 3, column 23 (offset 44)"},
      {head + token.substr(0, 8) + "\\u12" + token.substr(8) + tail,
       "invalid character in \\u hexadecimal character escape at line 3, column 26 (offset 47)"},
      {head.substr(0, head.size() - 1) + token + tail,
       "invalid character looking for beginning of value at line 3, column 13 (offset 34)"},
      {head + token + "\"" + token + tail,
       "invalid character after object key:value pair at line 3, column 31 (offset 52)"},
      {good.substr(0, good.size() - 1),
       "unexpected end of JSON input at line 5, column 2 (offset " +
           std::to_string(good.size() - 1) + ")"},
  };
  const std::string file = (Folder() / "identity").string();
  for (const auto& c : cases) {
    PutIdentityFile(c.text);
    // One command that has no use for the identity and one that needs it must print the same line.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"version"}, {"identity", "whoami"}}) {
      auto res = Run(args);
      EXPECT_EQ(res.exit_code, 1);
      // Compared whole, so nothing may come before or after the message, not even an excerpt of
      // the file.
      EXPECT_EQ(res.out,
                "failed to initialize environment: failed to initialize identities: failed to "
                "load identities state: corrupt identity state: " +
                    file + ": " + c.reason + "\n");
      // Slides a window of three characters over the token, 14 pieces for its 16 characters, so a
      // message that quotes only a few characters around the damage is caught too.
      for (size_t i = 0; i + 3 <= token.size(); ++i) {
        const std::string part = token.substr(i, 3);
        EXPECT_EQ(res.out.find(part), std::string::npos) << part << " in " << res.out;
        EXPECT_EQ(res.err.find(part), std::string::npos) << part << " in " << res.err;
      }
    }
  }
}

TEST(IdentityFilesE2E, KilledWhileSavingLeavesThePreviousFile) {
  // A file size limit makes the system kill the process as it writes the
  // new content, after the temporary file was started and before the rename.
  e2e::Runner limited("/usr/bin/prlimit");
  const stdfs::path folder = stdfs::path(limited.home()) / ".doran-tix";
  stdfs::create_directories(folder);
  std::ofstream(folder / "identity", std::ios::binary) << SignedIn("kept-token");
  // Set by hand, as a file made by a plain stream takes its mode from the umask and the last check
  // expects 0600.
  stdfs::permissions(folder / "identity", stdfs::perms(0600));
  // Checked for upgrades today (the run sees TZ=UTC): else the background
  // check records its date at the same time, and whichever write comes
  // first is the one killed.
  std::ofstream(folder / "upgrades", std::ios::binary)
      << R"({"last_checked":")"
      << civil::FormatRFC3339(civil::AtOffset(std::chrono::system_clock::now(), 0)) << R"("})";
  // The runner starts prlimit, which sets the limit and then becomes the program, so the signal
  // that ends the program is what the runner sees. The signed-out text is 27 bytes, well over the
  // limit of 8. The limit counts for files and not for pipes, so the farewell still comes through.
  auto res =
      limited.Run({"--fsize=8", e2e::BuildDir() + "/tolv_testing", "identity", "sign-out", "-f"});
  EXPECT_EQ(res.exit_code, -1);  // ended by the signal
  EXPECT_EQ(res.out, "Bye!\n");  // it got as far as the save
  // The old token is still there in full: the new content goes to another file first, and the kill
  // comes before that file could take this one's place.
  EXPECT_EQ(testsupport::ReadFile(folder / "identity"), SignedIn("kept-token"));
  EXPECT_EQ(Mode(folder / "identity"), 0600);
}

}  // namespace
