// The one error that chooses the process's exit code.
#pragma once

#include <fmt/core.h>

#include <cstdint>
#include <string>

#include "platform/errors/error.h"

namespace errorscmd {

class ExplicitExitError : public errors::ErrorBase {
 public:
  explicit ExplicitExitError(int64_t exit_code) : ExitCode(exit_code) {}
  std::string Text() const override { return fmt::format("explicit exit code {}", ExitCode); }
  int64_t ProcessExitCode() const { return ExitCode; }

  const int64_t ExitCode;
};

inline errors::Error NewExplicitExit(int64_t code) {
  return errors::Error::Make<ExplicitExitError>(code);
}

// The exit code for a command's result: 0 for success, the code of an
// ExplicitExitError that is the error itself (not one wrapped inside it),
// else 1. A process's status keeps only the low eight bits of its code on
// POSIX systems, so a code such as 256 would report success: a code that is
// not 0 but whose low eight bits are gives 1 (the error's text keeps the
// real code).
inline int ExitCodeFor(const errors::Error& err) {
  if (!err) return 0;
  if (err.Is<ExplicitExitError>()) {
    int64_t code = static_cast<const ExplicitExitError*>(err.get())->ProcessExitCode();
    if (code != 0 && (code & 0xFF) == 0) return 1;
    return static_cast<int>(code);
  }
  return 1;
}

}  // namespace errorscmd
