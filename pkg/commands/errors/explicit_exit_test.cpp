/*
 * Runs a table of errors through ExitCodeFor, then checks that the error's text keeps the code it
 * was given.
 */
#include "pkg/commands/errors/explicit_exit.h"

#include <gtest/gtest.h>

namespace {

TEST(ExplicitExitTest, OnlyTheExactErrorChoosesTheCode) {
  struct Case {
    const char* name;
    errors::Error err;
    int code;
  };
  // 256 is 0x100 and 1 << 32 has no bit set below bit 32, so the low eight bits of both are 0 and
  // the result is 1; 255 sets all eight and passes through.
  const Case cases[] = {
      {"success", errors::Error(), 0},
      {"explicit", errorscmd::NewExplicitExit(3), 3},
      {"explicit zero", errorscmd::NewExplicitExit(0), 0},
      {"wrapped explicit", errors::Wrap(errorscmd::NewExplicitExit(3), "run"), 1},
      {"lookalike text", errors::New("explicit exit code 3"), 1},
      {"plain", errors::New("boom"), 1},
      // Codes the system would cut to 0 must not report success.
      {"256", errorscmd::NewExplicitExit(256), 1},
      {"1 << 32", errorscmd::NewExplicitExit(int64_t{1} << 32), 1},
      {"255", errorscmd::NewExplicitExit(255), 255},
  };
  for (const auto& c : cases) EXPECT_EQ(errorscmd::ExitCodeFor(c.err), c.code) << c.name;
  EXPECT_EQ(errorscmd::NewExplicitExit(3).message(), "explicit exit code 3");
  EXPECT_EQ(errorscmd::NewExplicitExit(-1).message(), "explicit exit code -1");
  EXPECT_EQ(errorscmd::NewExplicitExit(256).message(), "explicit exit code 256");
}

}  // namespace
