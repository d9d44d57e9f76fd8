// The opening most end-to-end tests share: the standalone platform in this
// process, a runner of the test build pointed at it and signed in with a
// token the platform accepts, and the API's record of the calls. Header
// only; for tests that link e2e_runner and fake_standalone.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"

namespace testsupport {

class PlatformE2E : public ::testing::Test {
 protected:
  explicit PlatformE2E(const std::string& token, fake::StandaloneOptions options = {})
      : platform_(std::move(options)) {
    platform_.identity().AcceptToken(token, fake::StandalonePlatform::kEmail);
    r_.SetEnvs(platform_.Env());
    r_.SetEnv("CORVALEN_TOKEN", token);
  }

  // The calls of one operation, and the operations of all calls, in order.
  std::vector<fake::APICall> Calls(const std::string& operation) {
    return platform_.api().Calls(operation);
  }
  std::vector<std::string> Operations() { return platform_.api().Operations(); }

  fake::StandalonePlatform platform_;
  e2e::Runner r_;
};

}  // namespace testsupport
