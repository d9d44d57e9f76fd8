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
  struct Step {
    std::function<void()> restore;
    HANDLE key_input = nullptr;  // takes Ctrl-C as a key
  };
  std::map<uint64_t, Step> steps;
  uint64_t next_id = 1;
};

Registry& Reg() {
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

// A failure that ends the process runs the steps a control event would.
// A registry its own thread holds (a guard being made when it failed) is
// left as it is.
void OnFailure() {
  auto& r = Reg();
  std::unique_lock lock(r.mu, std::defer_lock);
  for (int i = 0; i < 100 && !lock.try_lock(); ++i) ::Sleep(1);
  if (!lock.owns_lock()) return;
  for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it) it->second.restore();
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
  if (HANDLE in = r.steps.rbegin()->second.key_input; event == CTRL_C_EVENT && in != nullptr) {
    INPUT_RECORD keys[2]{};
    for (int i = 0; i < 2; ++i) {
      keys[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& k = keys[i].Event.KeyEvent;
      k.bKeyDown = i == 0;
      k.wRepeatCount = 1;
      k.wVirtualKeyCode = 'C';
      k.uChar.UnicodeChar = 3;
      k.dwControlKeyState = LEFT_CTRL_PRESSED;
    }
    DWORD put = 0;
    if (::WriteConsoleInputW(in, keys, 2, &put) && put > 0) return TRUE;
  }
  for (auto it = r.steps.rbegin(); it != r.steps.rend(); ++it) it->second.restore();
  lock.unlock();
  process::Exit(1);
}

}  // namespace console

// The console's own thread runs the handlers: nothing to start.
errors::Error SignalGuard::Prepare() { return {}; }

SignalGuard::SignalGuard(std::function<void()> restore) : SignalGuard(std::move(restore), -1) {}

SignalGuard::SignalGuard(std::function<void()> restore, int key_fd) {
  HANDLE in = nullptr;
  if (key_fd >= 0) {
    HANDLE h = console::HandleOf(key_fd);
    DWORD events = 0;
    if (h != INVALID_HANDLE_VALUE && ::GetNumberOfConsoleInputEvents(h, &events)) in = h;
  }
  auto& r = Reg();
  std::lock_guard install(r.install_mu);
  bool first;
  {
    std::lock_guard lock(r.mu);
    id_ = r.next_id++;
    first = r.steps.empty();
    r.steps.emplace(id_, Registry::Step{std::move(restore), in});
  }
  process::SetFailStep(&OnFailure);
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
