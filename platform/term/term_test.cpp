#include "platform/term/term.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "platform/term/signal_guard.h"
#include "platform/term/size_monitor.h"

namespace term {
namespace {

using namespace std::chrono_literals;

// A pseudo-terminal pair: the test plays the terminal on master.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) ADD_FAILURE() << "openpty";
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void Resize(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  }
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
  EXPECT_EQ(pty.LocalFlags(), cooked);
}

TEST(TermTest, RawModeFailsOnSomethingThatIsNoTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto raw = RawMode::Enter(fds[0]);
  EXPECT_FALSE(raw.ok());
  EXPECT_FALSE(GetSize(fds[0]).ok());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TermTest, GetSizeReadsTheWindow) {
  Pty pty;
  pty.Resize(132, 43);
  auto size = GetSize(pty.slave);
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, (Size{132, 43}));
}

TEST(TermTest, WaitReadableSeesPendingInput) {
  Pty pty;
  auto raw = RawMode::Enter(pty.slave);
  ASSERT_TRUE(raw.ok());
  EXPECT_FALSE(WaitReadable(pty.slave, 0ms));
  ASSERT_EQ(::write(pty.master, "x", 1), 1);
  EXPECT_TRUE(WaitReadable(pty.slave, 5s));
}

std::optional<Size> NextWithin(SizeMonitor& m, std::chrono::milliseconds limit) {
  auto [ctx, cancel] = context::WithTimeout(context::Background(), limit);
  auto size = m.Next(ctx);
  cancel();
  return size;
}

TEST(SizeMonitorTest, ReportsTheStartSizeThenTheNewestChange) {
  Pty pty;
  pty.Resize(100, 30);
  SizeMonitor monitor(pty.slave, 5ms);
  EXPECT_EQ(NextWithin(monitor, 10s), (Size{100, 30}));
  // Nothing changed: nothing to report.
  EXPECT_EQ(NextWithin(monitor, 50ms), std::nullopt);
  pty.Resize(90, 20);
  std::this_thread::sleep_for(300ms);
  pty.Resize(70, 10);
  std::this_thread::sleep_for(300ms);
  // Two changes while nobody read: only the newer one is kept.
  EXPECT_EQ(NextWithin(monitor, 10s), (Size{70, 10}));
  EXPECT_EQ(NextWithin(monitor, 50ms), std::nullopt);
}

TEST(SizeMonitorTest, NextEndsWhenStoppedOrCancelled) {
  Pty pty;
  SizeMonitor monitor(pty.slave, 5ms);
  ASSERT_TRUE(NextWithin(monitor, 10s).has_value());
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(20ms);
    c();
  });
  EXPECT_EQ(monitor.Next(ctx), std::nullopt);
  canceller.join();
  monitor.Stop();
  EXPECT_EQ(monitor.Next(context::Background()), std::nullopt);
}

void RaiseAndWait(int sig) {
  ::raise(sig);
  for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(10ms);
  std::fprintf(stderr, "still running\n");
  std::_Exit(2);
}

TEST(SignalGuardDeathTest, SignalRestoresNewestFirstAndExitsWithOne) {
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

TEST(SignalGuardDeathTest, GuardPutsTheTerminalBack) {
  EXPECT_EXIT(
      {
        Pty pty;
        auto saved = MakeRaw(pty.slave);
        if (!saved.ok()) std::_Exit(3);
        // The older guard's step runs last, after the terminal came back.
        SignalGuard check([&] {
          std::fprintf(stderr, (pty.LocalFlags() & ECHO) ? "restored\n" : "still raw\n");
        });
        SignalGuard guard(pty.slave, *saved);
        RaiseAndWait(SIGTERM);
      },
      ::testing::ExitedWithCode(1), "restored");
}

TEST(SignalGuardDeathTest, AfterTheLastGuardSignalsActAsBefore) {
  EXPECT_EXIT(
      {
        {
          SignalGuard guard([] {});
        }
        RaiseAndWait(SIGTERM);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
}  // namespace term
