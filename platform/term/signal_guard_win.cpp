#include <functional>
#include <map>
#include <mutex>

#include "platform/process/process.h"
#include "platform/term/console_win.h"
#include "platform/term/signal_guard.h"

namespace term {
namespace {

// The console runs control handlers on a thread of their own, where
// restoring and ending the process through the exit funnel are safe, so
// unlike signal handlers they need no watcher task.
struct Registry {
  // Held over installing and removing the handler, never by the handler:
  // the console may hold its own lock while it calls handlers.
  std::mutex install_mu;
  std::mutex mu;
  std::map<uint64_t, std::function<void()>> steps;
  uint64_t next_id = 1;
};

Registry& Reg() {
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

}  // namespace

namespace console {

BOOL WINAPI OnControlEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:         // as SIGINT
    case CTRL_BREAK_EVENT:     // as SIGQUIT
    case CTRL_CLOSE_EVENT:     // the console window closes, as SIGHUP
    case CTRL_LOGOFF_EVENT:    // as SIGTERM
    case CTRL_SHUTDOWN_EVENT:  // as SIGTERM
      break;
    default:
      return FALSE;
  }
  auto& r = Reg();
  std::unique_lock lock(r.mu);
  if (r.steps.empty()) return FALSE;  // an event that raced the last guard's end
  for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it) it->second();
  lock.unlock();
  process::Exit(1);
}

}  // namespace console

SignalGuard::SignalGuard(std::function<void()> restore) {
  auto& r = Reg();
  std::lock_guard install(r.install_mu);
  bool first;
  {
    std::lock_guard lock(r.mu);
    id_ = r.next_id++;
    first = r.steps.empty();
    r.steps.emplace(id_, std::move(restore));
  }
  if (first) (void)::SetConsoleCtrlHandler(console::OnControlEvent, TRUE);
}

SignalGuard::SignalGuard(int fd, State saved)
    : SignalGuard([fd, saved] { (void)Restore(fd, saved); }) {}

SignalGuard::~SignalGuard() {
  auto& r = Reg();
  std::lock_guard install(r.install_mu);
  bool last;
  {
    std::lock_guard lock(r.mu);
    r.steps.erase(id_);
    last = r.steps.empty();
  }
  if (last) (void)::SetConsoleCtrlHandler(console::OnControlEvent, FALSE);
}

}  // namespace term
