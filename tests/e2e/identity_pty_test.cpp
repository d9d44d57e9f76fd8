// The identity dialogues under a terminal: masked passwords, validation
// messages, the start menu, activation codes typed at a line prompt and the
// sign-out confirmation.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/runner.h"
#include "tests/fake/identity/identity_service.h"
#include "tests/pty/pty_driver.h"

namespace {

using namespace std::string_literals;
using fake::IdentityService;
namespace keys = pty::keys;

// Each test gets a service of its own with ann's account, and one home and work folder for all the
// sessions it starts. A sign-in made by one session is therefore still there for the next.
class IdentityPtyE2E : public ::testing::Test {
 protected:
  IdentityPtyE2E() { svc_.AddAccount({"ann@example.com", "secret", "Ann", "Bee", "usr-ann"}); }

  std::unique_ptr<pty::Session> Start(std::vector<std::string> args) {
    pty::Options o;
    o.argv = {pty::BuildPath("tolv_testing")};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // HOME is a temporary folder, so the identity file a sign-in leaves stays inside the test.
    o.env = {"HOME=" + home_.path(), "TERM=xterm", "PATH=/usr/bin:/bin", "TZ=UTC"};
    for (const auto& [k, v] : svc_.TestingEnv()) o.env.push_back(k + "=" + v);
    o.cwd = work_.path();
    std::string error;
    auto s = pty::Session::Start(o, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }
  static std::string Enter(const std::string& text) { return text + std::string(keys::kEnter); }

  IdentityService svc_;
  e2e::TempDir home_, work_;
};

TEST_F(IdentityPtyE2E, SignInMasksThePasswordAndChecksTheEmail) {
  auto s = Start({"identity", "sign-in"});
  ASSERT_TRUE(s->ExpectScreen("Email:"));
  s->Send(Enter("ann"));
  ASSERT_TRUE(s->ExpectScreen("required"));
  s->Send("@example.com"s + std::string(keys::kEnter));
  ASSERT_TRUE(s->ExpectScreen("v Email: ann@example.com"));
  ASSERT_TRUE(s->ExpectScreen("Password:"));
  s->Send(Enter("secret"));
  ASSERT_TRUE(s->Expect("Welcome!"));
  EXPECT_EQ(s->Wait(), 0);
  // The whole output is searched, not just the screen, because a password shown briefly and then
  // drawn over would be missing from the final screen. The six stars stand for the six letters of
  // "secret".
  EXPECT_EQ(s->Output().find("secret"), std::string::npos);
  EXPECT_NE(s->ScreenText().find("v Password: ******"), std::string::npos) << s->ScreenText();
}

TEST_F(IdentityPtyE2E, StartMenuLeadsToSignInAndAPendingAccountAsksForItsCode) {
  // The last two values leave the account waiting for activation, with 777 as its code.
  svc_.AddAccount({"new@example.com", "pw", "N", "U", "", false, "777"});
  auto s = Start({"identity", "start"});
  ASSERT_TRUE(s->ExpectScreen("Welcome to Corvalen"));
  ASSERT_TRUE(s->ExpectScreen("Create a new account"));
  // One step down leaves the first entry, creating an account. The e-mail question that follows
  // shows that sign-in was picked, since sign-up would ask for the first name.
  s->Send(keys::kDown);
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->ExpectScreen("Email:"));
  s->Send(Enter("new@example.com"));
  ASSERT_TRUE(s->ExpectScreen("Password:"));
  s->Send(Enter("pw"));
  ASSERT_TRUE(s->Expect("Activation Code: "));
  s->Send(Enter("777"));
  ASSERT_TRUE(s->Expect("Welcome!"));
  EXPECT_EQ(s->Wait(), 0);
  // Asked once for the code, never again for the e-mail or password.
  EXPECT_EQ(
      s->ScreenText().find("Activation Code: ", s->ScreenText().find("Activation Code: ") + 1),
      std::string::npos);
}

TEST_F(IdentityPtyE2E, SignUpRepeatPasswordMustMatch) {
  auto s = Start({"identity", "sign-up"});
  // Each answer waits for its own question: between two prompts the
  // terminal is back in its echoing mode, and a password typed there shows.
  for (auto [question, answer] :
       {std::pair{"? First Name:", "Cy"}, std::pair{"? Last Name:", "Dee"},
        std::pair{"? Email:", "cy@example.com"}, std::pair{"? Password:", "pw1"}}) {
    ASSERT_TRUE(s->ExpectScreen(question)) << answer;
    s->Send(Enter(answer));
  }
  ASSERT_TRUE(s->ExpectScreen("? Repeat Password:"));
  s->Send(Enter("pw2"));
  ASSERT_TRUE(s->ExpectScreen("you need to type the same password twice"));
  // The refused answer stays in the field, so its three characters are deleted first. Without that
  // the field would hold "pw2pw1" and fail again.
  for (int i = 0; i < 3; ++i) s->Send(keys::kBackspace);
  s->Send(Enter("pw1"));
  ASSERT_TRUE(s->Expect("Activation Code: "));
  s->Send(Enter("424242"));
  ASSERT_TRUE(s->Expect("Account Activated"));
  EXPECT_EQ(s->Wait(), 0);
  EXPECT_EQ(s->Output().find("pw1"), std::string::npos);
}

TEST_F(IdentityPtyE2E, SignOutAsksFirst) {
  {
    // The block ends the first session before the second starts; only the identity saved in the
    // home folder links them. With -e the e-mail is not asked, so the password is the first
    // question.
    auto s = Start({"identity", "sign-in", "-e", "ann@example.com"});
    ASSERT_TRUE(s->ExpectScreen("Password:"));
    s->Send(Enter("secret"));
    ASSERT_TRUE(s->Expect("Welcome!"));
    // Waiting for the exit makes sure the sign-in is complete. This has to hold before going on,
    // as sign-out asks nothing when nobody is signed in.
    ASSERT_EQ(s->Wait(), 0);
  }
  auto s = Start({"identity", "sign-out"});
  ASSERT_TRUE(s->ExpectScreen("Are you sure you want to sign-out [yn]"));
  s->Send(Enter("y"));
  ASSERT_TRUE(s->Expect("Bye!"));
  EXPECT_EQ(s->Wait(), 0);
}

TEST_F(IdentityPtyE2E, InterruptedMenuFails) {
  auto s = Start({"identity", "start"});
  ASSERT_TRUE(s->ExpectScreen("Welcome to Corvalen"));
  s->Send(keys::kCtrlC);
  ASSERT_TRUE(s->Expect("pick failed"));
  EXPECT_EQ(s->Wait(), 1);
  // The menu reads single keys, so the mode is looked at after the exit: an interrupted program
  // must give back echo and line input, or the user's shell would stay without them.
  auto mode = s->TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_TRUE(mode->echo);
  EXPECT_TRUE(mode->canonical);
}

}  // namespace
