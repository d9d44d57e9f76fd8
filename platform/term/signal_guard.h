// While a guard lives, a hang-up, interrupt, terminate or quit signal (on
// Windows: any console control event, such as Ctrl-C, Ctrl-Break or the
// console closing) runs the guard's restore step (such as putting the
// terminal back into its saved mode) and then ends the process with status
// 1. Guards nest: the steps of every live guard run, newest first.
//
// A guard for a reader of keys may take the interrupt as a key instead: a
// terminal in raw mode sends Ctrl-C as its byte, and the reader ends as it
// sees fit. Where Ctrl-C still comes as a console control event (wine's
// console leaves the key to the terminal around it), the newest guard, if
// it takes the key, has it put into the console input as typed, and the
// process goes on.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/errors/error.h"
#include "platform/term/term.h"

namespace term {

class SignalGuard {
 public:
  // Starts what the guards need, once per process (on POSIX systems the
  // task that the signal handler wakes): an error when it cannot start. A
  // guard made after such an error leaves the signals as they were, so
  // whoever changes the terminal calls this first.
  static errors::Error Prepare();

  explicit SignalGuard(std::function<void()> restore);
  // One that takes Ctrl-C as a key of the console input behind key_fd (on
  // POSIX systems the terminal sends it already: as the one above).
  SignalGuard(std::function<void()> restore, int key_fd);
  // A guard that restores fd to the saved mode.
  SignalGuard(int fd, State saved);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  uint64_t id_;
};

}  // namespace term
