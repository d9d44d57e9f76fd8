// While a guard lives, a hang-up, interrupt, terminate or quit signal (on
// Windows: any console control event, such as Ctrl-C, Ctrl-Break or the
// console closing) runs the guard's restore step (such as putting the
// terminal back into its saved mode) and then ends the process with status
// 1. Guards nest: the steps of every live guard run, newest first.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/term/term.h"

namespace term {

class SignalGuard {
 public:
  explicit SignalGuard(std::function<void()> restore);
  // A guard that restores fd to the saved mode.
  SignalGuard(int fd, State saved);
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  uint64_t id_;
};

}  // namespace term
