/*
 * Ties a thread to the step that makes it return: Stop runs that step before the join, since
 * joining first could wait forever, and Start, move-assignment and the destructor all go through
 * it.
 */
#include "platform/task/task.h"

#include <new>
#include <system_error>

namespace task {

Task::~Task() { Stop(); }

Task::Task(Task&& o) noexcept : thread_(std::move(o.thread_)), cancel_(std::move(o.cancel_)) {
  // A moved-from std::function has an unspecified state; clearing it keeps o from cancelling.
  o.cancel_ = nullptr;
}

Task& Task::operator=(Task&& o) noexcept {
  if (this != &o) {
    Stop();
    thread_ = std::move(o.thread_);
    cancel_ = std::move(o.cancel_);
    o.cancel_ = nullptr;
  }
  return *this;
}

errors::Error Task::Start(std::string_view what, std::function<void()> body,
                          std::function<void()> cancel) {
  Stop();
  try {
    thread_ = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    return errors::Errorf("could not start {}: {}", what, e.code().message());
  } catch (const std::bad_alloc&) {
    return errors::Errorf("could not start {}: out of memory", what);
  }
  cancel_ = std::move(cancel);
  return {};
}

void Task::Cancel() {
  if (!cancel_) return;
  // Emptied before the call, so a Cancel made by the step itself finds nothing to run.
  auto cancel = std::move(cancel_);
  cancel_ = nullptr;
  cancel();
}

void Task::Join() {
  cancel_ = nullptr;
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

void Task::Stop() {
  Cancel();
  Join();
}

void Task::Detach() {
  cancel_ = nullptr;
  if (thread_.joinable()) thread_.detach();
}

}  // namespace task
