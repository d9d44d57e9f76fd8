// A background task: a body run on a thread of its own, owned by one
// object that joins it on every way out.
//
//   task::Task reader;
//   if (auto err = reader.Start("the log reader", [&] { Read(); }, [&] { body.Close(); })) {
//     return err;  // "could not start the log reader: Resource temporarily unavailable"
//   }
//   ...
//   reader.Stop();  // the cancel step, then the join; the destructor does the same
//
// A start that finds no thread (a process limit, no memory) is an error
// and the body never runs; nothing throws. The cancel step is what makes
// the body return (a flag and a wake-up, a stream's close); a body that
// returns on its own needs none. Like a std::thread, a Task has one owner:
// its operations are not called from several threads at once.
#pragma once

#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/errors/error.h"

namespace task {

class Task {
 public:
  Task() = default;
  // Stop().
  ~Task();
  Task(Task&& o) noexcept;
  // Stops the task held before.
  Task& operator=(Task&& o) noexcept;
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // Runs body on a thread of its own, after stopping a task held before.
  // what names the task in the error: "could not start <what>: <reason>".
  // cancel, when given, runs once at Cancel (or Stop), never after the join.
  errors::Error Start(std::string_view what, std::function<void()> body,
                      std::function<void()> cancel = {});

  // True from a start until the join (or Detach).
  bool Started() const { return thread_.joinable(); }

  // Runs the cancel step, once; does not wait.
  void Cancel();
  // Waits until the body has returned. From the body itself (its last owner
  // let go there) the thread is left to end as the body returns.
  void Join();
  // Cancel, then Join.
  void Stop();
  // Leaves the task to end on its own: only for a body that holds whatever
  // it uses, such as a lookup nobody waits for any more.
  void Detach();

 private:
  std::thread thread_;
  std::function<void()> cancel_;
};

}  // namespace task
