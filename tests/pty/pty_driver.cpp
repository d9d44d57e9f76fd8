/*
 * Runs a program on a pseudo-terminal and lets a test type into it, wait for output and collect
 * its exit status. Start forks the child; from then on Pump is the one place that reads the master
 * side, adding each chunk to the raw output_ and feeding it to the screen_ model. No thread reads
 * in the background, so both advance only while a method such as Expect, Drain or Wait is pumping.
 * closed_ marks the end of the terminal, and status_ marks a child that has been reaped.
 */
#include "tests/pty/pty_driver.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pty {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Session> Session::Start(const Options& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Session> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  if (options.argv.empty()) return fail("no program given");
  // Everything the child needs is built before fork: after it, only
  // async-signal-safe calls.
  std::vector<char*> argv, envp;
  // These pointers borrow from options, which stays alive through the fork; execve does not write
  // through them, so the const_cast is harmless.
  for (const auto& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : options.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const char* cwd = options.cwd.empty() ? nullptr : options.cwd.c_str();

  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(options.cols);
  ws.ws_row = static_cast<unsigned short>(options.rows);
  std::unique_ptr<Session> s(new Session());
  s->screen_ = Screen(options.cols, options.rows);
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return fail(std::string("forkpty: ") + std::strerror(errno));
  if (pid == 0) {
    // A failed chdir shows up in Wait as exit code 126 and a failed execve as 127. _exit skips the
    // exit handlers and stdio buffers inherited from the test.
    if (cwd != nullptr && ::chdir(cwd) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  s->pid_ = pid;
  s->master_ = master;
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  return s;
}

Session::~Session() {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so it
  // must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
}

void Session::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The terminal's input is full. Reading output meanwhile lets a child blocked on its own
      // writes get back to reading.
      if (errno == EAGAIN) {
        Pump(std::chrono::milliseconds(10));
        continue;
      }
      return;  // the terminal is gone
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Does one bounded wait and at most one read. True means the caller may go on, even if nothing
// arrived; false means the terminal has closed or poll failed.
bool Session::Pump(std::chrono::milliseconds timeout) {
  if (closed_) return false;
  struct pollfd p {};
  p.fd = master_;
  p.events = POLLIN;
  int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  char buf[4096];
  ssize_t k = ::read(master_, buf, sizeof buf);
  if (k > 0) {
    output_.append(buf, static_cast<size_t>(k));
    screen_.Feed(std::string_view(buf, static_cast<size_t>(k)));
    return true;
  }
  if (k < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  closed_ = true;  // EIO: every process on the terminal has closed it
  return false;
}

void Session::Drain() {
  while (!closed_) {
    struct pollfd p {};
    p.fd = master_;
    p.events = POLLIN;
    // Pump returns true for a timeout as well as for data, so this check is what ends the loop
    // when nothing is pending.
    if (::poll(&p, 1, 0) <= 0) return;
    if (!Pump(std::chrono::milliseconds(0))) return;
  }
}

::testing::AssertionResult Session::Expect(std::string_view text,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The search starts after the previous match, so each match is consumed. With output "a$ b$",
    // expecting "$" twice matches at 1, sets mark_ to 2, then matches at 4.
    size_t at = output_.find(text, mark_);
    if (at != std::string::npos) {
      mark_ = at + text.size();
      return ::testing::AssertionSuccess();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !Pump(std::min(left, std::chrono::milliseconds(100)))) {
      if (output_.find(text, mark_) != std::string::npos) continue;
      return ::testing::AssertionFailure()
             << "no \"" << text << "\" in the output" << (closed_ ? " (terminal closed)" : "")
             << "; the screen shows:\n"
             << screen_.Text();
    }
  }
}

::testing::AssertionResult Session::ExpectScreen(std::string_view text,
                                                 std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    Drain();
    // Unlike Expect, this keeps no mark: text already on display matches at once, and text since
    // overwritten does not.
    if (screen_.Text().find(text) != std::string::npos) return ::testing::AssertionSuccess();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !Pump(std::min(left, std::chrono::milliseconds(100)))) {
      // Bytes may have arrived since the last look, so the screen is brought up to date once more
      // before failing.
      Drain();
      if (screen_.Text().find(text) != std::string::npos) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure()
             << "the screen does not show \"" << text << "\"; it shows:\n"
             << screen_.Text();
    }
  }
}

std::string Session::Output() {
  Drain();
  return output_;
}

std::string Session::ScreenText() {
  Drain();
  return screen_.Text();
}

// The reference is to the live model, so later pumping changes what it shows.
const Screen& Session::screen() {
  Drain();
  return screen_;
}

std::optional<Mode> Session::TerminalMode() const {
  // On a pseudo-terminal's master side the mode calls reach the terminal
  // the child uses.
  struct termios t {};
  if (::tcgetattr(master_, &t) != 0) return std::nullopt;
  // A child that has put its terminal in raw mode with cfmakeraw gives false for all three.
  return Mode{(t.c_lflag & ECHO) != 0, (t.c_lflag & ICANON) != 0, (t.c_lflag & ISIG) != 0};
}

void Session::Resize(int cols, int rows) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &ws);
  // The model must change along with the terminal, or output laid out for the new size would be
  // interpreted at the old one.
  screen_.Resize(cols, rows);
}

void Session::Signal(int sig) {
  if (pid_ > 0 && !status_) ::kill(pid_, sig);
}

std::optional<int> Session::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int st;
    // WNOHANG keeps the loop free to pump between checks.
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL, signal 9, gives 128 + 9 = 137. The value is kept,
      // so later calls return it without waiting.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // Keep reading, so a child blocked on a full terminal can go on.
    if (!Pump(std::min(left, std::chrono::milliseconds(20)))) {
      ::poll(nullptr, 0, 10);
    }
  }
  // Output written just before the exit may still be unread.
  Drain();
  return status_;
}

std::string BuildPath(std::string_view relative) {
  const char* dir = std::getenv("TOLV_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + std::string(relative);
}

}  // namespace pty
