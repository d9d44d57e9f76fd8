#include <unistd.h>

#include "platform/process/process.h"

namespace process {

[[noreturn]] void QuickExit(int code) { ::_exit(code); }

bool RunningExecutableReplaceable() { return true; }

std::vector<std::string> Arguments(int argc, char** argv) {
  if (argc <= 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace process
