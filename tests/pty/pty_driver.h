// An expect-style driver for programs under a pseudo-terminal, for tests.
//
//   pty::Options o;
//   o.argv = {pty::BuildPath("tolv_testing"), "identity", "sign-in"};
//   o.env = {"HOME=/tmp/h", "TERM=xterm"};
//   auto s = pty::Session::Start(o);
//   ASSERT_TRUE(s->Expect("Email"));
//   s->Send("me@example.com" + std::string(pty::keys::kEnter));
//   ASSERT_TRUE(s->ExpectScreen("v Email: me@example.com"));
//   EXPECT_EQ(s->Wait(), 0);
//
// Every wait is bounded by a timeout. Output is read only inside the
// driver's calls; the child sees a terminal on standard input, output and
// error.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/pty/screen.h"

namespace pty {

// What a terminal sends for these keys.
namespace keys {
inline constexpr std::string_view kEnter = "\r";
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kPageUp = "\x1b[5~";
inline constexpr std::string_view kPageDown = "\x1b[6~";
inline constexpr std::string_view kBackspace = "\x7f";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kCtrlD = "\x04";
}  // namespace keys

struct Options {
  // argv[0] is the program's path.
  std::vector<std::string> argv;
  // The child's whole environment, as NAME=value.
  std::vector<std::string> env;
  // The child's working directory; empty keeps the current one.
  std::string cwd;
  int cols = 80;
  int rows = 24;
};

// The terminal mode the child left the terminal in.
struct Mode {
  bool echo = false;
  bool canonical = false;  // line editing
  bool signals = false;    // Ctrl-C raises an interrupt
};

class Session {
 public:
  static constexpr std::chrono::milliseconds kTimeout{10000};

  // Starts the child; nullptr (with the reason in *error) on failure.
  static std::unique_ptr<Session> Start(const Options& options, std::string* error = nullptr);
  // Kills a child that still runs and reaps it.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Types bytes (see keys).
  void Send(std::string_view bytes);

  // Waits until text appears in the output after the point where the last
  // successful Expect matched; then moves that point past the match.
  ::testing::AssertionResult Expect(std::string_view text,
                                    std::chrono::milliseconds timeout = kTimeout);
  // Waits until the screen shows text.
  ::testing::AssertionResult ExpectScreen(std::string_view text,
                                          std::chrono::milliseconds timeout = kTimeout);

  // Everything the child wrote so far, escape codes included.
  std::string Output();
  // The screen as a user sees it now (see Screen::Text).
  std::string ScreenText();
  const Screen& screen();

  // The terminal's current mode (also after the child ended, as it left it).
  std::optional<Mode> TerminalMode() const;
  // Changes the window size; the child gets SIGWINCH.
  void Resize(int cols, int rows);
  void Signal(int sig);

  // Waits for the child to end, reading its output meanwhile: its exit
  // status, 128 plus the signal's number when a signal ended it, or nothing
  // on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = kTimeout);

  pid_t pid() const { return pid_; }

 private:
  Session() = default;
  // Reads what is available within timeout; false once the terminal has
  // closed and nothing is left.
  bool Pump(std::chrono::milliseconds timeout);
  void Drain();

  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  std::optional<int> status_;
  std::string output_;
  size_t mark_ = 0;
  Screen screen_;
};

// A file in the build folder of the running test ($TOLV_BUILD_DIR).
std::string BuildPath(std::string_view relative);

}  // namespace pty
