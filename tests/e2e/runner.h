// Runs the test build of the executable as a child process with its own
// temporary HOME and working directory and a cleaned environment. Every wait
// is bounded.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace e2e {

struct RunResult {
  int exit_code = -1;  // -1 when killed by a signal or timed out
  int signal = 0;      // the signal that ended it, if one did
  bool timed_out = false;
  std::string out;
  std::string err;
};

using testsupport::TempDir;

// A child started by Runner::Start; it is killed and reaped when destroyed.
class Child {
 public:
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  void Signal(int sig);
  int pid() const { return pid_; }
  // Feeds the input and collects the output until the child ends; a child
  // still running after timeout is killed.
  RunResult Wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  friend class Runner;
  Child() = default;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::string input_;
  bool reaped_ = false;
};

class Runner {
 public:
  // Uses $TOLV_BUILD_DIR/tolv_testing unless another executable is given.
  explicit Runner(std::string executable = "");

  // Environment variables given to the child beside HOME, PATH and TERM.
  void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
  void UnsetEnv(const std::string& name) { env_.erase(name); }
  // Several at once, such as fake::Platform::Env() to point every address
  // of the test build at the fakes.
  void SetEnvs(const std::map<std::string, std::string>& env) {
    for (const auto& [k, v] : env) env_[k] = v;
  }
  const std::string& home() const { return home_override_.empty() ? home_.path() : home_override_; }
  const std::string& workdir() const { return work_.path(); }
  void SetWorkdir(std::string dir) { workdir_override_ = std::move(dir); }
  // A program that runs the executable, such as wine for a Windows build:
  // the child is launcher..., executable, args...
  void SetLauncher(std::vector<std::string> launcher) { launcher_ = std::move(launcher); }
  // Standard input read from this file rather than a pipe (Run's input is
  // then not used); empty: a pipe again.
  void SetStdinFile(std::string path) { stdin_file_ = std::move(path); }

  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // Starts the child and returns at once, for a test that acts while it
  // runs (signals it, or strikes a fault).
  std::unique_ptr<Child> Start(const std::vector<std::string>& args, const std::string& input = "");
  // What a child's environment holds, as NAME=value: HOME, PATH, TERM, TZ
  // and the variables set (a test under a pseudo-terminal takes it too).
  std::vector<std::string> Environment(const std::string& term = "dumb") const;
  // HOME for the children, instead of a temporary folder of its own.
  void SetHome(std::string dir) { home_override_ = std::move(dir); }

 private:
  std::string exe_;
  TempDir home_;
  TempDir work_;
  std::string workdir_override_;
  std::string home_override_;
  std::vector<std::string> launcher_;
  std::string stdin_file_;
  std::map<std::string, std::string> env_;
};

// The build folder of the running test ($TOLV_BUILD_DIR).
std::string BuildDir();

}  // namespace e2e
