// The Windows side of the runner: temporary folders for the unit tests.
// Running the test build as a child is POSIX-only so far.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "tests/e2e/runner.h"

namespace e2e {

std::string BuildDir() {
  const char* d = std::getenv("TOLV_BUILD_DIR");
  if (d == nullptr) throw std::runtime_error("TOLV_BUILD_DIR is not set");
  return d;
}

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = base / ("tolv-e2e-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      path_ = dir.string();
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

Runner::Runner(std::string executable) : exe_(std::move(executable)) {
  if (exe_.empty()) exe_ = BuildDir() + "/tolv_testing.exe";
}

RunResult Runner::Run(const std::vector<std::string>&, const std::string&,
                      std::chrono::milliseconds) {
  throw std::runtime_error("e2e::Runner::Run is not available on Windows yet");
}

}  // namespace e2e
