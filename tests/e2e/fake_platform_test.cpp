#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "tests/e2e/runner.h"
#include "tests/fake/platform.h"

namespace {

TEST(FakePlatformTest, StandaloneServerPrintsItsSettingsAndStopsAtEndOfInput) {
  e2e::Runner r(e2e::BuildDir() + "/tests/fake/fake_platform");
  auto res = r.Run({}, "", std::chrono::seconds(20));
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("export TOLV_TESTING_SERVER_URL=http://127.0.0.1:"), std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("export TOLV_TESTING_IDENTITY_URL=http://127.0.0.1:"), std::string::npos);
}

TEST(FakePlatformTest, TestBuildRunsPointedAtTheFakes) {
  fake::Platform platform({0, true});
  auto home = http::Client().Do(context::Background(),
                                {"GET", platform.api().URL() + "/", {}, std::nullopt});
  // Without the test CA the fake's certificate is refused...
  EXPECT_FALSE(home.ok());
  e2e::Runner r;
  r.SetEnvs(platform.Env());
  EXPECT_EQ(platform.Env().at("SSL_CERT_FILE").empty(), false);
  auto res = r.Run({"--help"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("Corvalen CLI"), std::string::npos);
}

}  // namespace
