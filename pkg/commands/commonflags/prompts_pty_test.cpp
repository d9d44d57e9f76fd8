// The kit under a real terminal: raw mode, keys, redrawing and restoring.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/pty/pty_driver.h"

namespace prompt {
namespace {

using namespace std::string_literals;
namespace keys = pty::keys;

std::unique_ptr<pty::Session> StartScenario(const std::string& scenario) {
  pty::Options o;
  o.argv = {PROMPT_PTY_CHILD, scenario};
  o.env = {"TERM=xterm", "PATH=/usr/bin:/bin"};
  std::string error;
  auto s = pty::Session::Start(o, &error);
  // EXPECT, because ASSERT returns without a value and cannot be used in this function; a failed
  // start is recorded and null goes back to the caller.
  EXPECT_NE(s, nullptr) << error;
  return s;
}

// While the kit waits for keys the terminal is raw; afterwards it is back in
// its previous mode, and the next line read gets what was typed.
void ExpectRestoredAndLineRead(pty::Session& s) {
  auto mode = s.TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_TRUE(mode->echo);
  EXPECT_TRUE(mode->canonical);
  EXPECT_TRUE(mode->signals);
  // Back in its normal mode the terminal turns the \r into a line end, which completes the child's
  // ReadLine.
  s.Send("after\r");
  EXPECT_TRUE(s.Expect("LINE:after|"));
  // The child reads one line and then exits, so a session can go through this helper only once.
  EXPECT_EQ(s.Wait(), 0);
}

TEST(PromptPtyTest, MaskedPasswordNeverReachesTheScreen) {
  auto s = StartScenario("password");
  ASSERT_TRUE(s->ExpectScreen("? Password:"));
  auto raw = s->TerminalMode();
  ASSERT_TRUE(raw.has_value());
  EXPECT_FALSE(raw->echo);
  EXPECT_FALSE(raw->canonical);
  s->Send("hunter2");
  ASSERT_TRUE(s->ExpectScreen("Password: *******"));
  s->Send(keys::kBackspace);
  ASSERT_TRUE(s->ExpectScreen("Password: ******\n"s.substr(0, 16)));
  // The backspace removed the 2 and it is typed again: 7 - 1 + 1 = 7 characters, where an ignored
  // backspace would give 8.
  s->Send("2"s + std::string(keys::kEnter));
  ASSERT_TRUE(s->Expect("RESULT:7 chars|"));
  EXPECT_NE(s->ScreenText().find("v Password: *******\nRESULT:7 chars|"), std::string::npos)
      << s->ScreenText();
  // The output is searched and not the screen text, because a password echoed and then redrawn
  // would no longer be on the screen.
  EXPECT_EQ(s->Output().find("hunter"), std::string::npos);
  ExpectRestoredAndLineRead(*s);
  EXPECT_EQ(s->Output().find("hunter"), std::string::npos);
}

TEST(PromptPtyTest, EnterOnAnInvalidValueShowsTheMessage) {
  auto s = StartScenario("email");
  ASSERT_TRUE(s->ExpectScreen("? Email:"));
  // ab passes the blank check but has no @, so Enter keeps the prompt open. The typed text stays,
  // and @c is added to it to give ab@c.
  s->Send("ab"s + std::string(keys::kEnter));
  ASSERT_TRUE(s->ExpectScreen("x Email: ab\n>> required"));
  s->Send("@c"s + std::string(keys::kEnter));
  ASSERT_TRUE(s->Expect("RESULT:ab@c|"));
  // The message is gone; the success line stays.
  EXPECT_EQ(s->ScreenText().find("required"), std::string::npos) << s->ScreenText();
  EXPECT_NE(s->ScreenText().find("v Email: ab@c"), std::string::npos) << s->ScreenText();
  ExpectRestoredAndLineRead(*s);
}

TEST(PromptPtyTest, ArrowsAndPagingMoveTheCursor) {
  auto s = StartScenario("select");
  ASSERT_TRUE(s->ExpectScreen("> item1"));
  EXPECT_TRUE(s->ExpectScreen("(1-5 of 12)"));
  EXPECT_FALSE(s->screen().cursor_visible());
  // Two steps down from item1 reach item3; the j below is one more, to item4.
  s->Send(std::string(keys::kDown) + std::string(keys::kDown));
  ASSERT_TRUE(s->ExpectScreen("  item2\n> item3\n  item4"));
  s->Send("j");
  ASSERT_TRUE(s->ExpectScreen("> item4"));
  s->Send(keys::kPageDown);  // the next page, the cursor as far down: item9
  ASSERT_TRUE(s->ExpectScreen("> item9"));
  EXPECT_TRUE(s->ExpectScreen("(6-10 of 12)"));
  EXPECT_EQ(s->ScreenText().find("item5"), std::string::npos) << s->ScreenText();
  // k and the up key each go back one, from item9 to item8 to item7, which is index 6.
  s->Send("k"s + std::string(keys::kUp) + std::string(keys::kEnter));
  ASSERT_TRUE(s->Expect("RESULT:6|"));
  EXPECT_TRUE(s->screen().cursor_visible());
  EXPECT_NE(s->ScreenText().find("v Pick: item7"), std::string::npos) << s->ScreenText();
  // Once an item is chosen the list is cleared and the success line remains.
  EXPECT_EQ(s->ScreenText().find("item8"), std::string::npos) << s->ScreenText();
  ExpectRestoredAndLineRead(*s);
}

TEST(PromptPtyTest, CtrlCAndCtrlD) {
  {
    auto s = StartScenario("email");
    ASSERT_TRUE(s->ExpectScreen("? Email:"));
    // The text typed before Ctrl-C is dropped: the report is an error and not a result.
    s->Send("me"s + std::string(keys::kCtrlC));
    ASSERT_TRUE(s->Expect("ERROR:^C|"));
    ExpectRestoredAndLineRead(*s);
  }
  {
    auto s = StartScenario("select");
    ASSERT_TRUE(s->ExpectScreen("> item1"));
    s->Send(keys::kCtrlD);
    ASSERT_TRUE(s->Expect("ERROR:^D|"));
    EXPECT_TRUE(s->screen().cursor_visible());
    ExpectRestoredAndLineRead(*s);
  }
  {
    auto s = StartScenario("confirm");
    ASSERT_TRUE(s->ExpectScreen("Are you sure you want to sign-out [yn]"));
    s->Send(keys::kCtrlC);
    // The confirmation wraps the prompt's ^C in its own text, which has a line end inside; the
    // terminal sends that as \r\n.
    ASSERT_TRUE(s->Expect("ERROR:confirmation failed ^C\r\n: ^C|"));
    ExpectRestoredAndLineRead(*s);
  }
}

TEST(PromptPtyTest, ConfirmAnswers) {
  // A capital Y is enough, while the full word yes is refused, with no reason after the colon.
  for (auto [answer, want] : {std::pair{"Y", "RESULT:confirmed|"},
                              std::pair{"yes", "ERROR:confirmation failed \r\n: |"}}) {
    auto s = StartScenario("confirm");
    ASSERT_TRUE(s->ExpectScreen("Are you sure you want to sign-out [yn]"));
    s->Send(answer + std::string(keys::kEnter));
    ASSERT_TRUE(s->Expect(want)) << answer;
    ExpectRestoredAndLineRead(*s);
  }
}

TEST(PromptPtyTest, SignalWhileRawRestoresTheTerminalAndExitsWithOne) {
  auto s = StartScenario("email");
  ASSERT_TRUE(s->ExpectScreen("? Email:"));
  ASSERT_FALSE(s->TerminalMode()->echo);
  s->Signal(SIGTERM);
  EXPECT_EQ(s->Wait(), 1);
  // The mode is read only after the child has gone, so the echo seen here was put back on its way
  // out.
  auto mode = s->TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_TRUE(mode->echo);
  EXPECT_TRUE(mode->canonical);
}

TEST(PromptPtyTest, TypedAheadLineIsNotLost) {
  auto s = StartScenario("email");
  ASSERT_TRUE(s->ExpectScreen("? Email:"));
  // Both lines go out in one send. The \r ends the prompt, and whatever it has already read beyond
  // that must stay for the child's ReadLine.
  s->Send("me@example.com\rahead\n");
  ASSERT_TRUE(s->Expect("RESULT:me@example.com|"));
  ASSERT_TRUE(s->Expect("LINE:ahead|"));
  // The child's one line read is used up by now, so the shared helper would wait for a line that
  // never comes.
  EXPECT_EQ(s->Wait(), 0);
}

}  // namespace
}  // namespace prompt
