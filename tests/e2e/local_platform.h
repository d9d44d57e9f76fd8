// The local platform as scripts run it, for end-to-end tests: fake_platform
// --state-dir DIR as a child of the test, found through the files it
// leaves in its folder. Header only; for tests that link e2e_runner, json
// and test_support.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/json.h"
#include "tests/e2e/runner.h"
#include "tests/support/files.h"

namespace e2e {

inline std::string FakePlatform() { return BuildDir() + "/tests/fake/fake_platform"; }

// fake_platform --state-dir DIR as a child of the test; killed if still
// there at the end.
class Daemon {
 public:
  explicit Daemon(std::string dir, std::vector<std::string> extra = {}) : dir_(std::move(dir)) {
    std::vector<std::string> args = {FakePlatform(), "--state-dir", dir_};
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char path[] = "PATH=/usr/bin:/bin";
      char* envp[] = {path, nullptr};
      execve(argv[0], argv.data(), envp);
      _exit(127);
    }
  }
  ~Daemon() {
    if (pid_ > 0 && !Exited(std::chrono::milliseconds(0))) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  std::string File(const std::string& name) const {
    return (std::filesystem::path(dir_) / name).string();
  }

  // Waits (bounded) for DIR/pid, the sign that it serves.
  bool WaitServing() const {
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(File("pid"))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The settings of DIR/env.
  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env;
    std::istringstream in(testsupport::ReadFile(File("env")));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(line.starts_with("export ")) << line;
      size_t eq = line.find('=');
      if (line.starts_with("export ") && eq != std::string::npos) {
        env[line.substr(7, eq - 7)] = line.substr(eq + 1);
      }
    }
    return env;
  }

  // True once the process ended within the bound; status() is then its
  // exit status (-1 for a signal).
  bool Exited(std::chrono::milliseconds bound) {
    if (exited_) return true;
    auto until = std::chrono::steady_clock::now() + bound;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  int status() const { return status_; }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
};

// The access token of the identity file in home.
inline std::string TokenIn(const std::string& home) {
  auto v = json::Parse(testsupport::ReadFile(home + "/.doran-tix/identity"));
  const json::Value* at = v.ok() ? json::Field(*v, "access_token") : nullptr;
  const json::Value* token = at != nullptr && at->is_object() ? json::Field(*at, "token") : nullptr;
  return token != nullptr && token->is_string() ? token->text() : "";
}

}  // namespace e2e
