/*
 * Starts the tolv and tolv_testing builds without arguments and expects each to end in time with
 * exit code 0.
 */
#include <gtest/gtest.h>

#include "tests/e2e/runner.h"

namespace {

TEST(StartTest, ReleaseAndTestingBuildsStartAndExitZero) {
  for (const char* exe : {"tolv", "tolv_testing"}) {
    e2e::Runner r(e2e::BuildDir() + "/" + exe);
    auto res = r.Run({});
    EXPECT_FALSE(res.timed_out) << exe;
    EXPECT_EQ(res.exit_code, 0) << exe << "\n" << res.out << res.err;
  }
}

}  // namespace
