// The opening most end-to-end tests share: the standalone platform in this
// process, a runner of the test build pointed at it and signed in with a
// token the platform accepts, the API's record of the calls, and the same
// on a pseudo-terminal. Header only; for tests that link e2e_runner and
// fake_standalone.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"

namespace e2e {

class PlatformE2E : public ::testing::Test {
 protected:
  explicit PlatformE2E(const std::string& token, fake::StandaloneOptions options = {})
      : platform_(std::move(options)), token_(token) {
    platform_.identity().AcceptToken(token, fake::StandalonePlatform::kEmail);
    r_.SetEnvs(platform_.Env());
    r_.SetEnv("CORVALEN_TOKEN", token);
  }

  // The calls of one operation, and the operations of all calls, in order.
  std::vector<fake::APICall> Calls(const std::string& operation) {
    return platform_.api().Calls(operation);
  }
  std::vector<std::string> Operations() { return platform_.api().Operations(); }

  // The test build on a pseudo-terminal (for tests that link pty_driver):
  // the runner's HOME and working folder, signed in, the platform's
  // settings after the extra "NAME=value" entries, which take the place
  // of a default of the same name (TERM=dumb, say).
  std::unique_ptr<pty::Session> Start(std::vector<std::string> args,
                                      std::vector<std::string> extra_env = {}) {
    pty::Options o;
    o.argv = {pty::BuildPath("tolv_testing")};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    for (std::string entry :
         {"HOME=" + r_.home(), std::string("TERM=xterm"), std::string("PATH=/usr/bin:/bin"),
          std::string("TZ=UTC"), "CORVALEN_TOKEN=" + token_}) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& e : extra_env) replaced = replaced || e.starts_with(name);
      if (!replaced) o.env.push_back(entry);
    }
    o.env.insert(o.env.end(), extra_env.begin(), extra_env.end());
    for (const auto& [k, v] : platform_.Env()) o.env.push_back(k + "=" + v);
    o.cwd = r_.workdir();
    std::string error;
    auto s = pty::Session::Start(o, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

  fake::StandalonePlatform platform_;
  Runner r_;

 private:
  std::string token_;
};

}  // namespace e2e
