#include <errno.h>
#include <unistd.h>

#include "platform/process/process.h"

namespace process {

[[noreturn]] void QuickExit(int code) { ::_exit(code); }

void WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(2, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

// Steps stuck on a lock end the process by the alarm's signal.
void ArmFailDeadline() { ::alarm(10); }

bool RunningExecutableReplaceable() { return true; }

std::vector<std::string> Arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace process
