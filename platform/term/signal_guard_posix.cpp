#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <system_error>

#include "platform/process/process.h"
#include "platform/task/task.h"
#include "platform/term/signal_guard.h"

namespace term {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

// The signal handler only writes to a pipe; a watcher task does the rest,
// where restoring and ending the process through the exit funnel are safe.
int pipe_write_fd = -1;

void OnSignal(int) {
  int saved = errno;
  char b = 1;
  (void)!::write(pipe_write_fd, &b, 1);
  errno = saved;
}

struct Registry {
  std::mutex mu;
  std::map<uint64_t, std::function<void()>> steps;
  uint64_t next_id = 1;
  struct sigaction previous[sizeof kSignals / sizeof kSignals[0]];
  task::Task watcher;  // runs to the end of the process
};

Registry& Reg() {
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

void Watch(int read_fd) {
  for (;;) {
    char b;
    ssize_t n = ::read(read_fd, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto& r = Reg();
    std::unique_lock lock(r.mu);
    if (r.steps.empty()) continue;  // a signal that raced the last guard's end
    for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it) it->second();
    lock.unlock();
    process::Exit(1);
  }
}

// A failure that ends the process runs the steps a signal would. A
// registry its own thread holds (a guard being made when it failed) is
// left as it is.
void OnFailure() {
  auto& r = Reg();
  std::unique_lock lock(r.mu, std::defer_lock);
  for (int i = 0; i < 100 && !lock.try_lock(); ++i) ::usleep(1000);
  if (!lock.owns_lock()) return;
  for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it) it->second();
}

// Needs r.mu. Without the watcher no handler is installed: a signal acts
// as it did before.
errors::Error StartWatcher(Registry& r) {
  if (r.watcher.Started()) return {};
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    return errors::Errorf("could not start the signal watcher: {}",
                          std::error_code(errno, std::generic_category()).message());
  }
  if (auto err = r.watcher.Start("the signal watcher", [fd = fds[0]] { Watch(fd); })) {
    ::close(fds[0]);
    ::close(fds[1]);
    return err;
  }
  pipe_write_fd = fds[1];
  return {};
}

}  // namespace

errors::Error SignalGuard::Prepare() {
  auto& r = Reg();
  std::lock_guard lock(r.mu);
  return StartWatcher(r);
}

SignalGuard::SignalGuard(std::function<void()> restore) {
  auto& r = Reg();
  std::lock_guard lock(r.mu);
  (void)StartWatcher(r);
  id_ = r.next_id++;
  bool first = r.steps.empty();
  r.steps.emplace(id_, std::move(restore));
  process::SetFailStep(&OnFailure);
  if (!first || pipe_write_fd < 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &r.previous[i]);
}

SignalGuard::SignalGuard(std::function<void()> restore, int /*key_fd*/)
    : SignalGuard(std::move(restore)) {}

SignalGuard::SignalGuard(int fd, State saved)
    : SignalGuard([fd, saved] { (void)Restore(fd, saved); }) {}

SignalGuard::~SignalGuard() {
  auto& r = Reg();
  std::lock_guard lock(r.mu);
  r.steps.erase(id_);
  if (!r.steps.empty() || pipe_write_fd < 0) return;
  for (size_t i = 0; i < std::size(kSignals); ++i)
    ::sigaction(kSignals[i], &r.previous[i], nullptr);
}

}  // namespace term
