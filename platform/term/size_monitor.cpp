/*
 * A task polls the window size and passes changes to a waiting reader through one pending slot.
 * Run fills the slot and Next empties it, both under mu_. Start must come first, since without the
 * task nothing is read.
 */
#include "platform/term/size_monitor.h"

namespace term {

SizeMonitor::SizeMonitor(int fd, std::chrono::milliseconds interval)
    : fd_(fd), interval_(interval) {}

SizeMonitor::~SizeMonitor() { task_.Stop(); }

errors::Error SizeMonitor::Start() {
  return task_.Start(
      "the terminal size monitor", [this] { Run(); }, [this] { Stop(); });
}

void SizeMonitor::Stop() {
  std::lock_guard lock(mu_);
  stopped_ = true;
  cv_.notify_all();
}

void SizeMonitor::Run() {
  std::unique_lock lock(mu_);
  while (!stopped_) {
    // The size is read without the lock, so a slow call holds up neither Next nor Stop.
    lock.unlock();
    auto size = GetSize(fd_);
    lock.lock();
    if (size.ok() && (!last_ || *last_ != *size)) {
      last_ = *size;
      pending_ = *size;  // replaces a size nobody took yet
      cv_.notify_all();
    }
    cv_.wait_for(lock, interval_, [this] { return stopped_; });
  }
}

std::optional<Size> SizeMonitor::Next(const context::Context& ctx) {
  auto reg = ctx.OnDone([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return pending_.has_value() || stopped_ || ctx.IsDone(); });
  if (!pending_ || ctx.IsDone()) return std::nullopt;
  auto size = pending_;
  pending_.reset();
  return size;
}

}  // namespace term
