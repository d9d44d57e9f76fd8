// The services run command through the test build against the local
// platform's run endpoint: real programs on this machine, their output,
// their exit codes as the process's, a shell reading a script, and the
// road to a first run on a fresh platform.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/runner.h"
#include "tests/fake/services_seed.h"
#include "tests/fake/standalone.h"

namespace {

using namespace std::chrono_literals;

constexpr char kToken[] = "e2e-run-token";
constexpr char kNoTTY[] =
    "unable to use a TTY - input is not a terminal or the right kind of file\n";

fake::StandaloneOptions Quick() {
  fake::StandaloneOptions o;
  o.state.status_delay = std::chrono::milliseconds(0);
  return o;
}

TEST(ServicesRunE2E, ProgramsRunInTheServiceWithTheirExitCodes) {
  fake::StandalonePlatform platform(Quick());
  platform.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
  auto seeded = fake::SeedServicesStack(platform, kToken);
  ASSERT_TRUE(seeded.ok()) << seeded.error().message();
  e2e::Runner r;
  r.SetEnvs(platform.Env());
  r.SetEnv("CORVALEN_TOKEN", kToken);
  std::ofstream(r.workdir() + "/corvalen.json") << R"({"environment":"demo"})";

  struct Case {
    std::vector<std::string> program;
    std::string input;
    int code;
    std::string out, err_has;
  };
  const Case cases[] = {
      {{"echo", "hi"}, "", 0, "hi\n", kNoTTY},
      {{"sh", "-c", "echo out; exit 3"},
       "",
       3,
       "out\n[exit code 3]\n",
       "Error: explicit exit code 3\n"},
      // sh < script ends with its script.
      {{"sh"}, "echo from script\necho second\n", 0, "from script\nsecond\n", kNoTTY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program.back());
    std::vector<std::string> args = {"services", "run", "-s", seeded->stack_name,
                                     "-n",       "web", "--"};
    args.insert(args.end(), c.program.begin(), c.program.end());
    auto res = r.Run(args, c.input, std::chrono::seconds(30));
    ASSERT_FALSE(res.timed_out);
    EXPECT_EQ(res.exit_code, c.code) << res.out << res.err;
    EXPECT_EQ(res.out, c.out);
    EXPECT_NE(res.err.find(c.err_has), std::string::npos) << res.err;
  }
  // Input that is no terminal: plain options, byte for byte, and no size.
  const auto controls = platform.RunControls();
  ASSERT_EQ(controls.size(), std::size(cases));
  EXPECT_EQ(
      controls[0],
      R"({"options":{"args":["echo","hi"],"stdErr":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
  for (const auto& c : controls) EXPECT_EQ(c.find("RESIZE"), std::string::npos) << c;
  // Names are exact: another letter case is no service.
  auto other = r.Run({"services", "run", "-s", seeded->stack_name, "-n", "WEB", "--", "true"}, "",
                     std::chrono::seconds(30));
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_NE(other.err.find("Error: service WEB not found\n"), std::string::npos) << other.err;
}

// The road a user takes on a fresh local platform: a deploy, a service,
// then the run in it.
TEST(ServicesRunE2E, AfterADeployOnAFreshPlatform) {
  fake::StandalonePlatform platform(Quick());
  platform.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
  e2e::Runner r;
  r.SetEnvs(platform.Env());
  r.SetEnv("CORVALEN_TOKEN", kToken);
  std::ofstream(r.workdir() + "/corvalen.json") << R"({"environment":"demo"})";
  std::ofstream(r.workdir() + "/package.json") << R"({"name":"sample"})";
  std::ofstream(r.workdir() + "/index.js") << "console.log('hi')\n";

  // At first the stack the run makes for the folder has no services.
  auto before = r.Run({"services", "run", "-n", "web", "--", "echo", "hi"}, "", 30s);
  EXPECT_EQ(before.exit_code, 1) << before.out << before.err;
  EXPECT_NE(before.out.find("Stack app added to environment demo\n"), std::string::npos)
      << before.out;
  EXPECT_NE(before.err.find("Error: service web not found\n"), std::string::npos) << before.err;
  struct Step {
    std::vector<std::string> args;
    std::string input, shows;
  };
  const Step steps[] = {
      {{"deploy"}, "y\n", "=> DEPLOYED\n"},
      {{"services", "create", "-n", "web", "--", "node", "index.js"}, "", "Service web created"},
      {{"services", "run", "-n", "web", "--", "echo", "hi"}, "", "hi\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::PrintToString(s.args));
    auto res = r.Run(s.args, s.input, 60s);
    ASSERT_FALSE(res.timed_out);
    ASSERT_EQ(res.exit_code, 0) << res.out << res.err;
    EXPECT_NE((res.out + res.err).find(s.shows), std::string::npos) << res.out << res.err;
  }
}

}  // namespace
