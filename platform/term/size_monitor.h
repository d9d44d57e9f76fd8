// Follows the size of a terminal's visible window: the size at start, then
// each change. A reader that falls behind gets only the newest size.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/context/context.h"
#include "platform/errors/error.h"
#include "platform/task/task.h"
#include "platform/term/term.h"

namespace term {

class SizeMonitor {
 public:
  static constexpr std::chrono::milliseconds kDefaultInterval{250};

  // Follows the size of fd's window, read every interval once started. A
  // size that cannot be read is skipped.
  explicit SizeMonitor(int fd, std::chrono::milliseconds interval = kDefaultInterval);
  // Stops the task and waits for it.
  ~SizeMonitor();

  // Starts reading on a task of its own; an error when it cannot start.
  errors::Error Start();
  SizeMonitor(const SizeMonitor&) = delete;
  SizeMonitor& operator=(const SizeMonitor&) = delete;

  // The newest size not yet handed out; waits for one. Nothing once ctx is
  // done or the monitor has stopped.
  std::optional<Size> Next(const context::Context& ctx);
  void Stop();

 private:
  void Run();

  int fd_;
  std::chrono::milliseconds interval_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Size> pending_;
  std::optional<Size> last_;
  bool stopped_ = false;
  task::Task task_;  // last: stopped before the rest goes
};

}  // namespace term
