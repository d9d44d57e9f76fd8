/*
 * Checks the screen model by feeding it literal bytes and comparing the text it shows, and the
 * session driver by running short shell scripts under a pseudo-terminal. The screen cases need no
 * child process. The session cases that type, resize or signal first wait for the script's output,
 * so that the action meets the script at a known point.
 */
#include "tests/pty/pty_driver.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace pty {
namespace {

TEST(ScreenTest, InterpretsWhatProgramsWrite) {
  struct {
    const char* what;
    std::string bytes;
    std::string want;
  } cases[] = {
      {"lines", "one\r\ntwo", "one\ntwo"},
      {"colours are skipped", "\x1b[1m\x1b[32mv\x1b[0m done", "v done"},
      {"carriage return overwrites", "hello\rj", "jello"},
      {"erase to line end", "hello\r\x1b[K", ""},
      {"cursor up and clear below", "a\r\nb\r\nc\r\x1b[2A\x1b[Jx", "x"},
      {"forward and back", "abc\x1b[2Dx\x1b[5Cy", "axc    y"},
      {"backspace", "ab\bc", "ac"},
      {"absolute position", "\x1b[2;3Hz", "\n  z"},
      {"wraps at the width", "0123456789abc", "0123456789\nabc"},
      {"full row then line end", "0123456789\r\nx", "0123456789\nx"},
      {"utf-8 takes one cell", "\xe2\x80\xba x", "\xe2\x80\xba x"},
      {"title sequence skipped", "\x1b]0;title\a.", "."},
      {"scrolls", "1\r\n2\r\n3\r\n4", "2\n3\n4"},
  };
  for (const auto& c : cases) {
    // Ten columns by three rows bring the edges close: the thirteen characters of the wrap case
    // break after the tenth, and the fourth line of the scroll case pushes out the first.
    Screen s(10, 3);
    s.Feed(c.bytes);
    EXPECT_EQ(s.Text(), c.want) << c.what;
  }
}

TEST(ScreenTest, KeepsTheLookOfEachCell) {
  struct {
    const char* what;
    std::string bytes;
    // In the styles case 22 drops only bold, so y keeps {4;31}. Its closing {} comes from the end
    // of the row, not from the last reset, since no cell is written after that.
    std::string want;
  } cases[] = {
      {"none", "plain", "plain"},
      {"a colour and its end", "a\x1b[34mbc\x1b[0md", "a{34}bc{}d"},
      {"styles in a fixed order", "\x1b[4m\x1b[1;31mx\x1b[22my\x1b[m", "{1;4;31}x{4;31}y{}"},
      {"the 256 colours", "\x1b[38;5;246mlog\x1b[39m.", "{38;5;246}log{}."},
      {"each row starts with none", "\x1b[32ma\r\nb", "{32}a{}\n{32}b{}"},
      {"erased cells have none", "\x1b[31mab\rx\x1b[K", "{31}x{}"},
  };
  for (const auto& c : cases) {
    Screen s(10, 3);
    s.Feed(c.bytes);
    EXPECT_EQ(s.StyledText(), c.want) << c.what;
  }
}

// The cuts fall inside a cursor movement, a three-byte character and a cursor-visibility sequence,
// so the half-read state must survive from one Feed to the next.
TEST(ScreenTest, SequencesSplitAcrossFeeds) {
  Screen s(20, 3);
  s.Feed("ab\x1b[");
  s.Feed("1Dc\xe2\x80");
  s.Feed("\xba\x1b[?25");
  s.Feed("l");
  EXPECT_EQ(s.Text(), "ac\xe2\x80\xba");
  EXPECT_FALSE(s.cursor_visible());
}

Options Shell(const std::string& script) {
  Options o;
  o.argv = {"/bin/sh", "-c", script};
  o.env = {"PATH=/usr/bin:/bin", "TERM=xterm"};
  return o;
}

TEST(SessionTest, TalksToAProgramAndReportsItsExit) {
  std::string error;
  auto s = Session::Start(Shell("printf 'name? '; read x; echo \"got $x\"; exit 3"), &error);
  ASSERT_NE(s, nullptr) << error;
  ASSERT_TRUE(s->Expect("name? "));
  s->Send("bob");
  s->Send(keys::kEnter);
  ASSERT_TRUE(s->Expect("got bob"));
  EXPECT_EQ(s->Wait(), 3);
  // The script never prints the first "bob": it is the terminal's echo of what was typed.
  EXPECT_EQ(s->ScreenText(), "name? bob\ngot bob");
}

TEST(SessionTest, ExpectFailsAfterItsTimeout) {
  auto s = Session::Start(Shell("echo something; sleep 5"));
  ASSERT_NE(s, nullptr);
  auto r = s->Expect("nothing like it", std::chrono::milliseconds(200));
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("something"), std::string::npos) << r.message();
  EXPECT_EQ(s->Wait(std::chrono::milliseconds(50)), std::nullopt);
}

TEST(SessionTest, SeesTheTerminalModeAndSize) {
  // Each read holds the script still while the test looks at the mode or changes the size. stty
  // prints rows before columns, so Resize(100, 30) shows up as "30 100".
  auto s =
      Session::Start(Shell("stty -echo; echo quiet; read x; stty echo; echo loud; "
                           "read y; stty size"));
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Expect("quiet"));
  auto mode = s->TerminalMode();
  ASSERT_TRUE(mode.has_value());
  EXPECT_FALSE(mode->echo);
  EXPECT_TRUE(mode->canonical);
  s->Send("\r");
  ASSERT_TRUE(s->Expect("loud"));
  EXPECT_TRUE(s->TerminalMode()->echo);
  s->Resize(100, 30);
  s->Send("\r");
  ASSERT_TRUE(s->Expect("30 100"));
  EXPECT_EQ(s->Wait(), 0);
}

TEST(SessionTest, SignalEndsTheChild) {
  auto s = Session::Start(Shell("echo ready; sleep 30"));
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->Expect("ready"));
  s->Signal(SIGKILL);
  EXPECT_EQ(s->Wait(), 128 + SIGKILL);
}

TEST(SessionTest, MissingProgramExitsWith127) {
  Options o;
  o.argv = {"/nonexistent/program"};
  auto s = Session::Start(o);
  // Start succeeds even though the program does not exist; the failure shows only in the child's
  // exit status.
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Wait(), 127);
}

}  // namespace
}  // namespace pty
