#include <gtest/gtest.h>

#include "platform/http/http.h"
#include "tests/e2e/runner.h"
#include "tests/fake/platform.h"
#include "tests/fake/standalone.h"

namespace {

TEST(FakePlatformTest, StandaloneServerPrintsItsSettingsAndStopsAtEndOfInput) {
  e2e::Runner r(e2e::BuildDir() + "/tests/fake/fake_platform");
  auto res = r.Run({}, "", std::chrono::seconds(20));
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("export TOLV_TESTING_SERVER_URL=http://127.0.0.1:"), std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("export TOLV_TESTING_IDENTITY_URL=http://127.0.0.1:"), std::string::npos);
  EXPECT_NE(res.out.find("export TOLV_TESTING_IDENTITY_CLIENT_KEY="), std::string::npos);
  EXPECT_NE(res.err.find(fake::StandalonePlatform::kEmail), std::string::npos) << res.err;
}

TEST(FakePlatformTest, StandaloneServesTheIdentityServiceAndTheAPIRoutes) {
  fake::StandalonePlatform standalone;
  auto env = standalone.Env();
  auto call = [](const std::string& method, const std::string& url,
                 std::optional<std::string> body) {
    auto resp = http::Client().Do(context::Background(), {method, url, {}, std::move(body)});
    EXPECT_TRUE(resp.ok()) << url;
    if (!resp.ok()) return std::string();
    return std::to_string(resp->status_code) + " " + http::ReadBody(*resp).value();
  };
  const std::string signin = std::string(R"({"email":")") + fake::StandalonePlatform::kEmail +
                             R"(","password":")" + fake::StandalonePlatform::kPassword +
                             R"(","redirectURI":"x"})";
  EXPECT_EQ(call("POST", env.at("TOLV_TESTING_IDENTITY_URL") + "/authentication_codes", signin)
                .substr(0, 3),
            "201");
  // A route of the API is known (nothing scripted yet), an unknown path is not.
  EXPECT_EQ(
      call("GET", env.at("TOLV_TESTING_SERVER_URL") + "/environments", std::nullopt).substr(0, 3),
      "501");
  EXPECT_EQ(call("GET", env.at("TOLV_TESTING_SERVER_URL") + "/nowhere", std::nullopt).substr(0, 3),
            "404");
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
