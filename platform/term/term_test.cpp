/*
 * Checks the terminal layer: modes, window size, waiting for input, the size monitor and the
 * guards that restore the terminal when the process ends. Pipes stand for handles that are no
 * terminal; a pseudo-terminal pair plays the terminal on POSIX, and Windows uses a real console
 * for the tests that need one. Where the process has to end, the test runs in a child, and the
 * child's exit code and standard error show which steps ran and in what order. An Error is true
 * when something failed, so EXPECT_FALSE around a call means that it succeeded.
 */
#include "platform/term/term.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <string_view>
#include <thread>

#include "platform/process/process.h"
#include "platform/term/signal_guard.h"
#include "platform/term/size_monitor.h"

#ifdef _WIN32
#include <io.h>

#include "platform/iostreams/console_win.h"
#include "platform/term/console_win.h"
#else
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace term {
namespace {

using namespace std::chrono_literals;

// An operating-system pipe: the most common standard input that is no
// terminal (and the only kind tests have under wine).
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
#ifdef _WIN32
    // Binary mode passes bytes as written; text mode would turn a line feed into two bytes and
    // take Ctrl-Z for the end.
    if (::_pipe(fds, 4096, _O_BINARY) != 0) ADD_FAILURE() << "pipe";
#else
    if (::pipe(fds) != 0) ADD_FAILURE() << "pipe";
#endif
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    Close(r);
    Close(w);
  }
  void Put(std::string_view s) {
    // A failed ASSERT returns from Put only; the test that called it goes on with the failure
    // recorded.
    ASSERT_EQ(::write(w, s.data(), static_cast<unsigned>(s.size())), static_cast<int>(s.size()));
  }
  // Takes the descriptor by reference and sets it to -1, so the destructor does not close an end
  // the test has closed already. By then the same number could belong to another file.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

TEST(TermTest, PipesAndMissingHandlesAreNoTerminals) {
  Pipe pipe;
  // Both ends of the pipe and a missing handle (-1) have to give errors, since callers meet all
  // three when input or output is redirected.
  for (int fd : {pipe.r, pipe.w, -1}) {
    EXPECT_FALSE(IsTerminal(fd)) << fd;
    EXPECT_FALSE(GetState(fd).ok()) << fd;
    EXPECT_FALSE(GetSize(fd).ok()) << fd;
    EXPECT_FALSE(MakeRaw(fd).ok()) << fd;
  }
  EXPECT_FALSE(WaitReadable(-1, 0ms));
  EXPECT_TRUE(Restore(pipe.r, State()));  // nothing saved is an error, not a crash
}

TEST(TermTest, WaitReadableOnAPipe) {
  Pipe pipe;
  EXPECT_FALSE(WaitReadable(pipe.r, 0ms));
  // The pipe is still empty, so this call takes the path that waits before it says no.
  EXPECT_FALSE(WaitReadable(pipe.r, 20ms));
  pipe.Put("x");
  EXPECT_TRUE(WaitReadable(pipe.r, 0ms));
  char b;
  ASSERT_EQ(::read(pipe.r, &b, 1), 1);
  EXPECT_FALSE(WaitReadable(pipe.r, 0ms));
  // With the writer gone a read returns the end at once.
  Pipe::Close(pipe.w);
  // The one byte was read above, so only the closed end can make the pipe readable. The 5 s is an
  // upper bound that is not expected to pass.
  EXPECT_TRUE(WaitReadable(pipe.r, 5s));
}

// Puts a deadline on Next, so a monitor that reports nothing gives nullopt instead of hanging the
// test. Callers pass a long limit where a size must come, which costs nothing when it comes early,
// and a short one where none may come.
std::optional<Size> NextWithin(SizeMonitor& m, std::chrono::milliseconds limit) {
  auto [ctx, cancel] = context::WithTimeout(context::Background(), limit);
  auto size = m.Next(ctx);
  cancel();
  return size;
}

TEST(SizeMonitorTest, AHandleWithoutWindowReportsNothing) {
  Pipe pipe;
  // At 5 ms a round, the 100 ms below leave room for about twenty reads. GetSize fails on a pipe,
  // so Run skips the result and leaves nothing pending.
  SizeMonitor monitor(pipe.r, 5ms);
  ASSERT_FALSE(monitor.Start());
  EXPECT_EQ(NextWithin(monitor, 100ms), std::nullopt);
  monitor.Stop();
  // The background context does not end, so only the stopped flag can bring this call back.
  EXPECT_EQ(monitor.Next(context::Background()), std::nullopt);
}

#ifndef _WIN32

// A pseudo-terminal pair: the test plays the terminal on master.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    // The pair starts at 80 by 24, so a test that sets no size still gets one from the monitor.
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Sets the size from the master side, as a terminal emulator does when its window changes.
  // GetSize then finds it through the slave.
  void Resize(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  }
  // Reads the slave's local flags anew at each call. They hold echo, line editing and signal keys,
  // which is enough to tell raw mode from the mode before it.
  tcflag_t LocalFlags() const {
    struct termios t {};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return t.c_lflag;
  }
};

TEST(TermTest, IsTerminalTellsTerminalsFromPipes) {
  Pty pty;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_TRUE(IsTerminal(pty.slave));
  EXPECT_FALSE(IsTerminal(fds[0]));
  EXPECT_FALSE(IsTerminal(-1));
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TermTest, RawModeIsRestoredOnRestoreAndOnDestruction) {
  Pty pty;
  const tcflag_t cooked = pty.LocalFlags();
  // Echo and line editing must be on at the start, or finding them off later would prove nothing
  // about Enter.
  ASSERT_TRUE(cooked & ECHO);
  ASSERT_TRUE(cooked & ICANON);
  {
    auto raw = RawMode::Enter(pty.slave);
    ASSERT_TRUE(raw.ok()) << raw.error().message();
    EXPECT_FALSE(pty.LocalFlags() & (ECHO | ICANON | ISIG));
    EXPECT_FALSE((*raw)->Restore());
    EXPECT_EQ(pty.LocalFlags(), cooked);
    // A second raw mode left to the destructor.
    auto again = RawMode::Enter(pty.slave);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(pty.LocalFlags() & ECHO);
  }
  // again is destroyed first and puts the mode back. raw goes second and does nothing, as its
  // Restore has already run.
  EXPECT_EQ(pty.LocalFlags(), cooked);
}

#endif  // !_WIN32

TEST(TermTest, RawModeFailsOnSomethingThatIsNoTerminal) {
  Pipe pipe;
  // Enter hands on the error of MakeRaw and makes no object, so there is nothing to restore
  // afterwards.
  auto raw = RawMode::Enter(pipe.r);
  EXPECT_FALSE(raw.ok());
  EXPECT_FALSE(GetSize(pipe.r).ok());
}

#ifndef _WIN32

TEST(TermTest, GetSizeReadsTheWindow) {
  Pty pty;
  // Differs from the starting 80 by 24 and has unequal sides, so a stale size or swapped columns
  // and rows would be noticed.
  pty.Resize(132, 43);
  auto size = GetSize(pty.slave);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, (Size{132, 43}));
}

TEST(TermTest, WaitReadableSeesPendingInput) {
  Pty pty;
  // Raw mode is needed here: with line editing on, the terminal would keep the x back until a line
  // ending came, and the wait below would run out.
  auto raw = RawMode::Enter(pty.slave);
  ASSERT_TRUE(raw.ok());
  EXPECT_FALSE(WaitReadable(pty.slave, 0ms));
  // A byte written to the master arrives at the slave as typed input.
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  EXPECT_TRUE(WaitReadable(pty.slave, 5s));
}

TEST(SizeMonitorTest, ReportsTheStartSizeThenTheNewestChange) {
  Pty pty;
  pty.Resize(100, 30);
  SizeMonitor monitor(pty.slave, 5ms);
  ASSERT_FALSE(monitor.Start());
  // Before the first read last_ is empty, so the start size counts as a change and is handed out.
  EXPECT_EQ(NextWithin(monitor, 10s), (Size{100, 30}));
  // Nothing changed: nothing to report.
  EXPECT_EQ(NextWithin(monitor, 50ms), std::nullopt);
  pty.Resize(90, 20);
  // The pause spans many 5 ms rounds, so the monitor can pick up 90 by 20 before the next change.
  // Without it the monitor might see only 70 by 10, and nothing would have to be replaced.
  std::this_thread::sleep_for(300ms);
  pty.Resize(70, 10);
  std::this_thread::sleep_for(300ms);
  // Two changes while nobody read: only the newer one is kept.
  EXPECT_EQ(NextWithin(monitor, 10s), (Size{70, 10}));
  // The monitor keeps one slot and no queue, so taking 70 by 10 leaves nothing behind.
  EXPECT_EQ(NextWithin(monitor, 50ms), std::nullopt);
}

TEST(SizeMonitorTest, NextEndsWhenStoppedOrCancelled) {
  Pty pty;
  SizeMonitor monitor(pty.slave, 5ms);
  ASSERT_FALSE(monitor.Start());
  // The start size has to be taken first, or the next call would return it at once instead of
  // waiting.
  ASSERT_TRUE(NextWithin(monitor, 10s).has_value());
  auto [ctx, cancel] = context::WithCancel(context::Background());
  // Cancels after 20 ms from another thread, so that Next is normally asleep by then and has to be
  // woken through the context's OnDone callback.
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  EXPECT_EQ(monitor.Next(ctx), std::nullopt);
  canceller.join();
  monitor.Stop();
  EXPECT_EQ(monitor.Next(context::Background()), std::nullopt);
}

// Raises sig and gives the process up to ten seconds (1000 rounds of 10 ms) to end. The guards'
// steps may run on another thread, so coming back from raise does not yet mean that the signal was
// ignored.
void RaiseAndWait(int sig) {
  ::raise(sig);
  for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(10ms);
  std::fprintf(stderr, "still running\n");
  // Code 2 differs from the 1 of a guarded exit. _Exit skips destructors and exit handlers, so
  // nothing else can run and be mistaken for the guards' work.
  std::_Exit(2);
}

TEST(SignalGuardDeathTest, SignalRestoresNewestFirstAndExitsWithOne) {
  // A signal ends its process, so each of the four gets a child of its own. inner was made last
  // and its step runs first, hence the expected text "inner outer".
  for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
    EXPECT_EXIT(
        {
          SignalGuard outer([] { std::fprintf(stderr, "outer\n"); });
          SignalGuard inner([] { std::fprintf(stderr, "inner "); });
          RaiseAndWait(sig);
        },
        ::testing::ExitedWithCode(1), "inner outer")
        << "signal " << sig;
  }
}

// Both ways a process ends from outside its own steps put the terminal
// back: a signal, and an exception nobody catches on another thread (the
// guards' steps, then the error line and exit 1).
TEST(SignalGuardDeathTest, GuardPutsTheTerminalBack) {
  // One way to end the child: end does it, and says is the pattern its standard error must match.
  // The second pattern is anchored at both ends, so the restored line must come first and nothing
  // may stand beside the two lines.
  struct Way {
    const char* name;
    std::function<void()> end;
    const char* says;
  } ways[] = {
      {"a signal", [] { RaiseAndWait(SIGTERM); }, "restored"},
      {"an exception nobody catches",
       [] {
         // Has to come before the throw. An exception that leaves a thread's function ends in
         // std::terminate, and this call turns that into the guards' steps, the error line and
         // exit code 1.
         process::FailOnUncaughtExceptions();
         std::thread([] { throw std::bad_alloc(); }).join();
       },
       "^restored\nError: out of memory\n$"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    EXPECT_EXIT(
        {
          Pty pty;
          auto saved = MakeRaw(pty.slave);
          if (!saved.ok()) std::_Exit(3);
          // The older guard's step runs last, after the terminal came back.
          SignalGuard check([&] {
            // Looks at the terminal itself: MakeRaw turned ECHO off, so finding it on means the
            // newer guard has already put the mode back.
            std::fprintf(stderr, (pty.LocalFlags() & ECHO) ? "restored\n" : "still raw\n");
          });
          SignalGuard guard(pty.slave, *saved);
          way.end();
        },
        ::testing::ExitedWithCode(1), way.says);
  }
}

TEST(SignalGuardDeathTest, AfterTheLastGuardSignalsActAsBefore) {
  // The inner block ends the only guard before the signal is raised. SIGTERM must then kill the
  // process by its default action; an exit with code 1 would mean that the guard's handling was
  // still in place.
  EXPECT_EXIT(
      {
        {
          SignalGuard guard([] {});
        }
        RaiseAndWait(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

#endif  // !_WIN32

#ifdef _WIN32

TEST(ConsoleTest, RawModesKeepWhatTheyDoNotNeedToChange) {
  // Mixes the three flags that raw mode has to clear with others that it has to leave alone.
  constexpr DWORD kCooked = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                            ENABLE_WINDOW_INPUT | ENABLE_MOUSE_INPUT | ENABLE_INSERT_MODE |
                            ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS;
  const DWORD in = console::RawInputMode(kCooked);
  EXPECT_EQ(in & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT), 0u);
  EXPECT_TRUE(in & ENABLE_VIRTUAL_TERMINAL_INPUT);
  // The user's quick-edit choice survives; dropping ENABLE_EXTENDED_FLAGS
  // would make the console forget it.
  EXPECT_EQ(in & (ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS | ENABLE_INSERT_MODE),
            ENABLE_QUICK_EDIT_MODE | ENABLE_EXTENDED_FLAGS | ENABLE_INSERT_MODE);
  // Applied to a mode that is already raw, the function gives the same mode back.
  EXPECT_EQ(console::RawInputMode(in), in);

  // The two flags given must survive and two more join them: one makes the console act on escape
  // sequences, the other stops a line feed from also returning to column 0, much as clearing OPOST
  // does on POSIX.
  const DWORD out = console::RawOutputMode(ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT);
  EXPECT_EQ(out, ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT |
                     ENABLE_VIRTUAL_TERMINAL_PROCESSING | DISABLE_NEWLINE_AUTO_RETURN);
  // Escape sequences need processed output; a console without it gets it.
  EXPECT_TRUE(console::RawOutputMode(0) & ENABLE_PROCESSED_OUTPUT);
}

// Builds one key record. A ch of 0 means a key that types no character, so vk must tell what it
// is; a vk of 0 means a character that comes without a key.
INPUT_RECORD KeyEvent(bool down, WORD vk, wchar_t ch) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down;
  r.Event.KeyEvent.wRepeatCount = 1;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  return r;
}

TEST(ConsoleTest, OnlyEventsThatReadAsBytesCountAsInput) {
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  INPUT_RECORD resize{};
  resize.EventType = WINDOW_BUFFER_SIZE_EVENT;
  INPUT_RECORD mouse{};
  mouse.EventType = MOUSE_EVENT;
  // A press counts if it carries a character or is a key with an escape sequence, such as an arrow
  // or F12. Modifier presses and ordinary releases do not count. The release of Alt is the
  // exception: after digits on the number pad it carries the character they make, here 0x00e9.
  struct Case {
    const char* what;
    INPUT_RECORD event;
    bool produces;
  } cases[] = {
      {"letter", KeyEvent(true, 'A', L'a'), true},
      {"letter released", KeyEvent(false, 'A', L'a'), false},
      {"Ctrl-C", KeyEvent(true, 'C', 3), true},
      {"Escape", KeyEvent(true, VK_ESCAPE, 0x1b), true},
      {"non-ASCII", KeyEvent(true, 0, 0x00e9), true},
      {"up arrow", KeyEvent(true, VK_UP, 0), true},
      {"delete", KeyEvent(true, VK_DELETE, 0), true},
      {"page down", KeyEvent(true, VK_NEXT, 0), true},
      {"F12", KeyEvent(true, VK_F12, 0), true},
      {"up arrow released", KeyEvent(false, VK_UP, 0), false},
      {"shift", KeyEvent(true, VK_SHIFT, 0), false},
      {"control", KeyEvent(true, VK_CONTROL, 0), false},
      {"caps lock", KeyEvent(true, VK_CAPITAL, 0), false},
      {"Alt and number pad, on the release of Alt", KeyEvent(false, VK_MENU, 0x00e9), true},
      {"Alt released", KeyEvent(false, VK_MENU, 0), false},
      {"focus", focus, false},
      {"window size", resize, false},
      {"mouse", mouse, false},
  };
  for (const auto& c : cases) EXPECT_EQ(console::ProducesInput(c.event), c.produces) << c.what;
}

TEST(SignalGuardTest, TheHandlerIsInstalledWhileAGuardLives) {
  // Removing a handler that is not installed fails; that tells whether the
  // guards left theirs behind.
  auto installed = [] {
    // Asking removes the handler, so when it was there it must be put back before the answer is
    // given.
    if (!::SetConsoleCtrlHandler(console::OnControlEvent, FALSE)) return false;
    ::SetConsoleCtrlHandler(console::OnControlEvent, TRUE);
    return true;
  };
  EXPECT_FALSE(installed());
  {
    SignalGuard outer([] {});
    EXPECT_TRUE(installed());
    {
      SignalGuard inner([] {});
      EXPECT_TRUE(installed());
    }
    // The end of inner leaves outer's step in the registry, so the handler has to stay.
    EXPECT_TRUE(installed());
    // Installed once, however many guards live.
    ASSERT_TRUE(::SetConsoleCtrlHandler(console::OnControlEvent, FALSE));
    // Windows keeps a handler that was added twice as two entries, so a second one would still be
    // found here.
    EXPECT_FALSE(installed());
    ::SetConsoleCtrlHandler(console::OnControlEvent, TRUE);
  }
  EXPECT_FALSE(installed());
  // Without a guard an event goes on to the next handler.
  EXPECT_FALSE(console::OnControlEvent(CTRL_C_EVENT));
}

TEST(SignalGuardDeathTest, AnUncaughtFailureRunsTheStepsNewestFirst) {
  // No control event takes part here: the failure reaches the steps through the function that the
  // guards give to process::SetFailStep. The error line is printed after them.
  EXPECT_EXIT(
      {
        process::FailOnUncaughtExceptions();
        // Flushed at once: the C runtime may buffer standard error.
        SignalGuard outer([] {
          std::fprintf(stderr, "outer\n");
          std::fflush(stderr);
        });
        SignalGuard inner([] {
          std::fprintf(stderr, "inner ");
          std::fflush(stderr);
        });
        std::thread([] { throw std::bad_alloc(); }).join();
      },
      ::testing::ExitedWithCode(1), "inner outer\nError: out of memory");
}

TEST(SignalGuardDeathTest, ControlEventRestoresNewestFirstAndExitsWithOne) {
  for (DWORD event :
       {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    // The handler is called directly, so no console has to send the event. Ctrl-C ends the process
    // like the other four because these guards were made without a key descriptor. Code 2 would
    // mean that the handler had returned.
    EXPECT_EXIT(
        {
          SignalGuard outer([] { std::fprintf(stderr, "outer\n"); });
          SignalGuard inner([] { std::fprintf(stderr, "inner "); });
          console::OnControlEvent(event);
          std::fprintf(stderr, "still running\n");
          std::_Exit(2);
        },
        ::testing::ExitedWithCode(1), "inner outer")
        << "event " << event;
  }
}

// The rest needs a console on standard input and output, which wine has
// when it runs in a terminal (script -c "wine term_test.exe").
class ConsoleRawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both descriptors must be consoles, since raw mode on the input also changes the output. FAIL
    // and GTEST_SKIP return from SetUp, and the test body does not run after either.
    if (!IsTerminal(0) || !IsTerminal(1)) {
      // Where a console was promised, its absence is a failure.
      if (std::getenv("TOLV_TEST_CONSOLE") != nullptr) FAIL() << "no console";
      GTEST_SKIP() << "no console";
    }
    in_ = ::GetStdHandle(STD_INPUT_HANDLE);
    out_ = ::GetStdHandle(STD_OUTPUT_HANDLE);
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
  // query the result is 0.
  DWORD Mode(HANDLE h) {
    DWORD m = 0;
    EXPECT_TRUE(::GetConsoleMode(h, &m));
    return m;
  }
  HANDLE in_ = nullptr, out_ = nullptr;
};

TEST_F(ConsoleRawTest, RawModeSwitchesInputAndOutputAndPutsBothBack) {
  // Entering raw mode through descriptor 0 changes the output's mode and code page as well, so
  // their values are noted along with the input's.
  const DWORD in_before = Mode(in_), out_before = Mode(out_);
  const UINT cp_before = ::GetConsoleOutputCP();
  {
    auto raw = RawMode::Enter(0);
    ASSERT_TRUE(raw.ok()) << raw.error().message();
    EXPECT_EQ(Mode(in_) & (ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT), 0u);
    EXPECT_TRUE(Mode(in_) & ENABLE_VIRTUAL_TERMINAL_INPUT);
    EXPECT_TRUE(Mode(out_) & ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    EXPECT_EQ(::GetConsoleOutputCP(), UINT{CP_UTF8});
    EXPECT_FALSE((*raw)->Restore());
    EXPECT_EQ(Mode(in_), in_before);
    EXPECT_EQ(Mode(out_), out_before);
    EXPECT_EQ(::GetConsoleOutputCP(), cp_before);
    // A second raw mode left to the destructor.
    auto again = RawMode::Enter(0);
    ASSERT_TRUE(again.ok());
    // Shows that the mode has changed again; otherwise the checks after the block would pass even
    // if the destructor did nothing.
    EXPECT_NE(Mode(in_), in_before);
  }
  EXPECT_EQ(Mode(in_), in_before);
  EXPECT_EQ(Mode(out_), out_before);
  EXPECT_EQ(::GetConsoleOutputCP(), cp_before);
}

TEST_F(ConsoleRawTest, WaitReadableLooksPastEventsThatGiveNoBytes) {
  auto raw = RawMode::Enter(0);
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  // Starts from an empty queue, so the answers below depend on the records this test writes.
  ASSERT_TRUE(::FlushConsoleInputBuffer(in_));
  // What a lone Escape leaves behind once it was read: its release.
  INPUT_RECORD quiet[] = {KeyEvent(false, VK_ESCAPE, 0x1b), KeyEvent(true, VK_SHIFT, 0)};
  DWORD n;
  ASSERT_TRUE(::WriteConsoleInputW(in_, quiet, 2, &n));
  // The console handle is signalled while any event is queued, so waiting on it alone would say
  // yes. WaitReadable has to look at the two records and find that neither gives a byte.
  EXPECT_FALSE(WaitReadable(0, 20ms));
  INPUT_RECORD key = KeyEvent(true, 'X', L'x');
  ASSERT_TRUE(::WriteConsoleInputW(in_, &key, 1, &n));
  EXPECT_TRUE(WaitReadable(0, 5s));
  char b = 0;
  DWORD got = 0;
  // The wait only looked at the key and left it in the queue, so it can still be read.
  ASSERT_TRUE(::ReadFile(in_, &b, 1, &got, nullptr));
  EXPECT_EQ(b, 'x');
}

TEST_F(ConsoleRawTest, KeysOnTheConsoleReadAsATerminalSendsThem) {
  auto raw = RawMode::Enter(0);
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  ASSERT_TRUE(::FlushConsoleInputBuffer(in_));
  auto keys = NewConsoleReader(0);
  ASSERT_NE(keys, nullptr);
  // An arrow as a console without key translation gives it, a character
  // beyond the basic plane in two events, Ctrl-D.
  INPUT_RECORD typed[] = {KeyEvent(true, VK_UP, 0), KeyEvent(false, VK_UP, 0),
                          KeyEvent(true, 0, 0xd83d), KeyEvent(true, 0, 0xde00),
                          KeyEvent(true, 'D', 4)};
  DWORD n;
  ASSERT_TRUE(::WriteConsoleInputW(in_, typed, static_cast<DWORD>(std::size(typed)), &n));
  EXPECT_TRUE(WaitReadable(0, 5s));
  // The arrow's press gives ESC [ A and its release gives nothing. 0xd83d and 0xde00 join to
  // U+1F600, which takes four bytes in UTF-8, and Ctrl-D is the byte 4. That makes 3 + 4 + 1 = 8
  // bytes.
  const std::string want = "\x1b[A\xf0\x9f\x98\x80\x04";
  std::string got;
  char buf[16];
  // One Read may return only part of what is queued, so the pieces are gathered until eight bytes
  // are there.
  while (got.size() < want.size()) {
    auto k = keys->Read(buf, sizeof buf);
    ASSERT_TRUE(k.ok()) << k.error().message();
    got.append(buf, *k);
  }
  EXPECT_EQ(got, want);
  EXPECT_FALSE(WaitReadable(0, 0ms));
}

// A redraw as the prompt kit draws it, done through the console where it
// shows escape codes rather than acting on them.
TEST_F(ConsoleRawTest, ThePlainDrawerMovesAndErasesThroughTheConsole) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(out_, &info));
  const SHORT width = info.dwSize.X;
  // Rows are counted from the top of the visible window, which need not be the top of the screen
  // buffer.
  const COORD top{0, info.srWindow.Top};
  DWORD done;
  // Fills four rows with dots, so whatever the drawer fails to erase shows up in the comparisons.
  ASSERT_TRUE(::FillConsoleOutputCharacterW(out_, L'.', static_cast<DWORD>(width) * 4, top, &done));
  ASSERT_TRUE(::SetConsoleCursorPosition(out_, top));
  // Reads a row back from the screen without its trailing spaces, so an erased row compares equal
  // to an empty string.
  auto row = [&](SHORT r) {
    std::wstring cells(static_cast<size_t>(width), L' ');
    DWORD got = 0;
    EXPECT_TRUE(::ReadConsoleOutputCharacterW(out_, cells.data(), static_cast<DWORD>(width),
                                              COORD{0, static_cast<SHORT>(top.Y + r)}, &got));
    cells.resize(got);
    while (!cells.empty() && cells.back() == L' ') cells.pop_back();
    return cells;
  };
  // Gives the cursor as row and column, with the row counted from top.
  auto cursor = [&] {
    CONSOLE_SCREEN_BUFFER_INFO now;
    EXPECT_TRUE(::GetConsoleScreenBufferInfo(out_, &now));
    return std::pair<int, int>{now.dwCursorPosition.Y - top.Y, now.dwCursorPosition.X};
  };
  iostreams::console::PlainConsoleWriter draw(out_);
  // Hides the cursor, erases from it to the end of the screen and draws three lines. The underline
  // codes must leave no text, and the two UTF-8 bytes c3 a9 must land as the single character
  // 0x00e9.
  ASSERT_FALSE(draw.Write("\x1b[?25l\x1b[J? Pick:\r\n> \x1b[4ma\x1b[0m\r\n  b\xc3\xa9"));
  EXPECT_EQ(row(0), L"? Pick:");
  EXPECT_EQ(row(1), L"> a");
  EXPECT_EQ(row(2), L"  b\x00e9");
  EXPECT_EQ(row(3), L"");  // erased below
  CONSOLE_CURSOR_INFO shown;
  ASSERT_TRUE(::GetConsoleCursorInfo(out_, &shown));
  EXPECT_FALSE(shown.bVisible);
  // The next frame, a code cut between two writes.
  ASSERT_FALSE(draw.Write("\r\x1b[2A\x1b[J? Pick:\r\n  a\r\n> b\r\x1b[1"));
  // The A completes the ESC [1 held from the write before. The cursor stood at the start of row 2,
  // so it goes up to row 1 and then three columns right, to row 1, column 3.
  ASSERT_FALSE(draw.Write("A\x1b[3C"));
  EXPECT_EQ(row(1), L"  a");
  EXPECT_EQ(row(2), L"> b");
  EXPECT_EQ(cursor(), (std::pair<int, int>{1, 3}));
  // The last: one line stays, the cursor below it.
  ASSERT_FALSE(draw.Write("\r\x1b[1A\x1b[Jv Pick: b\r\n\x1b[?25h"));
  EXPECT_EQ(row(0), L"v Pick: b");
  EXPECT_EQ(row(1), L"");
  EXPECT_EQ(row(2), L"");
  EXPECT_EQ(cursor(), (std::pair<int, int>{1, 0}));
  ASSERT_TRUE(::GetConsoleCursorInfo(out_, &shown));
  EXPECT_TRUE(shown.bVisible);
}

// Colours written through the plain drawer land as the cells' attributes;
// other codes, cut or whole, show nothing.
TEST_F(ConsoleRawTest, ThePlainDrawerColoursThroughTheConsole) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(out_, &info));
  // The attributes in use before the test. A reset has to come back to these, not to fixed
  // colours.
  const WORD own = info.wAttributes;
  const COORD top{0, info.srWindow.Top};
  ASSERT_TRUE(::SetConsoleCursorPosition(out_, top));
  iostreams::console::PlainConsoleWriter draw(out_);
  // The write ends inside a code: the a is drawn, and ESC [3 must be held until the next write
  // brings 1m, which makes the b red.
  ASSERT_FALSE(draw.Write("\x1b[Ja\x1b[3"));
  ASSERT_FALSE(
      draw.Write("1mb\x1b[0mc\x1b[1;94md\x1b[m\x1b]0;title\a"
                 "e\x1b(Bf\x1b[5qg"));
  // Entry 246 of the 256-colour palette is a mid grey, 8 + 10 * 14 = 148 of 255. Among the
  // console's sixteen colours dark grey is expected for it, which is the intensity bit alone.
  ASSERT_FALSE(draw.Write("\x1b[38;5;246mh\x1b[0m"));
  std::wstring cells(8, L' ');
  DWORD got = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(out_, cells.data(), 8, top, &got));
  EXPECT_EQ(cells, L"abcdefgh");
  WORD attrs[8] = {};
  ASSERT_TRUE(::ReadConsoleOutputAttribute(out_, attrs, 8, top, &got));
  // Bits 4 to 7 hold the background. The codes above set only foregrounds, so each expected cell
  // keeps it.
  const WORD bg = own & 0xf0;
  const WORD want[8] = {own, static_cast<WORD>(FOREGROUND_RED | bg),
                        own, static_cast<WORD>(FOREGROUND_BLUE | FOREGROUND_INTENSITY | bg),
                        own, own,
                        own, static_cast<WORD>(FOREGROUND_INTENSITY | bg)};
  // The low byte holds the two colours; the bits above it carry other marks and are left out of
  // the comparison.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(attrs[i] & 0xff, want[i] & 0xff) << i;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(out_, &info));
  // The last code was a reset, so text written after it gets the console's earlier colours again.
  EXPECT_EQ(info.wAttributes, own);
  ASSERT_FALSE(draw.Write("\r\x1b[J"));
}

TEST_F(ConsoleRawTest, AControlEventPutsTheConsoleBack) {
  // The child enters raw mode itself and then calls the handler. A guard made from a descriptor
  // and a saved state has no key input, so Ctrl-C runs the steps and exits with 1 instead of
  // becoming a key.
  EXPECT_EXIT(
      {
        const DWORD in_before = Mode(in_);
        const DWORD out_before = Mode(out_);
        auto saved = MakeRaw(0);
        if (!saved.ok()) std::_Exit(3);
        // The older guard's step runs last, after the console came back.
        SignalGuard check([&] {
          bool back = Mode(in_) == in_before && Mode(out_) == out_before;
          std::fprintf(stderr, back ? "restored\n" : "still raw\n");
        });
        SignalGuard guard(0, *saved);
        console::OnControlEvent(CTRL_C_EVENT);
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(1), "restored");
}

// Ctrl-C as a control event, while the newest guard takes it as a key:
// the key is read as typed and nothing ends; Ctrl-Break still ends.
TEST_F(ConsoleRawTest, AGuardForKeysTakesCtrlCAsTheKey) {
  auto raw = RawMode::Enter(0);
  ASSERT_TRUE(raw.ok()) << raw.error().message();
  ASSERT_TRUE(::FlushConsoleInputBuffer(in_));
  bool restored = false;
  {
    SignalGuard guard([&] { restored = true; }, 0);
    // TRUE tells Windows that the event was dealt with. The handler has put a press and a release
    // of Ctrl-C into the input queue and returned before the steps.
    EXPECT_TRUE(console::OnControlEvent(CTRL_C_EVENT));
  }
  EXPECT_FALSE(restored);
  auto keys = NewConsoleReader(0);
  ASSERT_NE(keys, nullptr);
  ASSERT_TRUE(WaitReadable(0, 5s));
  char b = 0;
  // The guard is gone by now, but the key it let through is still in the queue and reads as the
  // byte 3.
  auto n = keys->Read(&b, 1);
  ASSERT_TRUE(n.ok()) << n.error().message();
  EXPECT_EQ(b, '\x03');
  // Only Ctrl-C is turned into a key. Ctrl-Break goes on to the steps and the exit, although this
  // guard has the same key input.
  EXPECT_EXIT(
      {
        SignalGuard guard([] { std::fprintf(stderr, "restored\n"); }, 0);
        console::OnControlEvent(CTRL_BREAK_EVENT);
        std::_Exit(2);
      },
      ::testing::ExitedWithCode(1), "restored");
}

TEST_F(ConsoleRawTest, TheSizeOfTheInputIsThatOfItsWindow) {
  // The input handle has no window of its own, so its size is looked up on the screen buffer and
  // must agree with what the output reports.
  auto in = GetSize(0), out = GetSize(1);
  ASSERT_TRUE(in.ok()) << in.error().message();
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(*in, *out);
  // Two sizes of 0 by 0 would also be equal, so the values are checked as well.
  EXPECT_GT(in->width, 0);
  EXPECT_GT(in->height, 0);
}

#endif  // _WIN32

}  // namespace
}  // namespace term
