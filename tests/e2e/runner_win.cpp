// The Windows side of the runner: running the test build as a child is
// POSIX-only so far.
#include <cstdlib>
#include <stdexcept>

#include "tests/e2e/runner.h"

namespace e2e {

std::string BuildDir() {
  const char* d = std::getenv("TOLV_BUILD_DIR");
  if (d == nullptr) throw std::runtime_error("TOLV_BUILD_DIR is not set");
  return d;
}

Runner::Runner(std::string executable) : exe_(std::move(executable)) {
  if (exe_.empty()) exe_ = BuildDir() + "/tolv_testing.exe";
}

RunResult Runner::Run(const std::vector<std::string>&, const std::string&,
                      std::chrono::milliseconds) {
  throw std::runtime_error("e2e::Runner::Run is not available on Windows yet");
}

}  // namespace e2e
