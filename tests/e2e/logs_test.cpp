// The logs command through the test build against the local platform (the
// standalone platform in this process): the lines of the current
// environment's stream from the look-back on, lines that come while it is
// open, and the end when the platform ends the stream.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>

#include "tests/e2e/platform_e2e.h"
#include "tests/e2e/runner.h"
#include "tests/fake/standalone.h"

namespace {

using fake::Seeded;
using Clock = std::chrono::system_clock;

constexpr char kToken[] = "e2e-logs-token";

// The gray of the 256-colour palette, then a reset. Stack, service and rack are each wrapped
// alone, with the spaces between them uncoloured.
std::string Gray(const std::string& text) { return "\x1b[38;5;246m" + text + "\x1b[0m"; }

// The corvalen.json in the working folder names the environment, so the tests can run logs without
// saying which one. Options is static because it is called before the base class exists.
class LogsE2E : public e2e::PlatformE2E {
 protected:
  LogsE2E() : PlatformE2E(kToken, Options()) {
    std::ofstream(r_.workdir() + "/corvalen.json") << R"({"environment": "demo"})"
                                                   << "\n";
  }
  static fake::StandaloneOptions Options() {
    fake::StandaloneOptions o;
    o.state.log_keep_alive = std::chrono::milliseconds(50);
    return o;
  }

  e2e::RunResult Run(const std::vector<std::string>& args) {
    auto res = r_.Run(args, "", std::chrono::seconds(30));
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  // A positive ago puts the line in the past. With an empty service the printed line has no
  // service column, as the first test expects.
  void Append(const std::string& log, Clock::duration ago, std::string service = "web") {
    platform_.state().AppendLog({.environment_id = Seeded::kEnvironmentID,
                                 .stack = "app",
                                 .service = std::move(service),
                                 .rack = Seeded::kRackName,
                                 .log = log,
                                 .at = Clock::now() - ago});
  }
  std::vector<fake::APICall> StreamCalls() {
    return platform_.api().Calls("retrieveEnvironmentLogs");
  }
  // Builds a call to hand straight to the state's Handle, so a test can change the platform
  // without a client or a token.
  fake::APICall Call(std::string operation, std::map<std::string, std::string> params,
                     std::string body) {
    fake::APICall c;
    c.operation = std::move(operation);
    c.path_params = std::move(params);
    c.request.body = std::move(body);
    return c;
  }
};

TEST_F(LogsE2E, PrintsTheLinesSinceTheLookBackAndThoseThatComeUntilTheStreamEnds) {
  // The two lines lie on either side of the default look-back: the one 30 seconds old is printed,
  // the one two minutes old is not.
  Append("two minutes ago", std::chrono::minutes(2));
  Append("half a minute ago", std::chrono::seconds(30), "");
  // Run blocks until the command ends, and the command ends only when this thread closes the
  // stream below, so it needs a thread of its own.
  auto run = std::async(std::launch::async, [&] { return Run({"logs"}); });
  // Once the stream is open, a service of a new stack writes a line.
  ASSERT_TRUE(platform_.platform().api().WaitForRequests(1));
  // A request that has come in may not be recorded as a call yet, so this polls for up to 5
  // seconds (500 times 10 ms).
  for (int i = 0; i < 500 && StreamCalls().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(StreamCalls().size(), 1u);
  auto& state = platform_.state();
  ASSERT_EQ(
      state
          .Handle(Call("createStack", {{"environmentId", Seeded::kEnvironmentID}, {"id", "s-1"}},
                       R"({"name":"shop"})"))
          .status,
      201);
  // The service goes into stack s-1, so the stack must be made first. AppendServiceLog then finds
  // it by stack ID and service name.
  ASSERT_EQ(state
                .Handle(Call("createService", {{"stackId", "s-1"}, {"id", "v-1"}},
                             R"({"name":"api","command":["serve"]})"))
                .status,
            201);
  ASSERT_TRUE(state.AppendServiceLog("s-1", "api", "listening on :8080"));
  // Must follow the append: the line has to be in the stream before the stream closes.
  state.EndLogStreams();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto res = run.get();

  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, Gray("app") + " " + Gray("local-rack") + " half a minute ago\n" +
                         Gray("shop") + " " + Gray("api") + " " + Gray("local-rack") +
                         " listening on :8080\n");
  // regex_match covers the whole of stderr, so the dated end notice must be the only thing there.
  EXPECT_TRUE(
      std::regex_match(res.err, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Stream ended\n)")))
      << res.err;
  auto calls = StreamCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].request.path,
            std::string("//environments/") + Seeded::kEnvironmentID + "/logs");
  // The value depends on the clock, so only the parameter's name is checked.
  EXPECT_EQ(calls[0].request.query.rfind("startAt=", 0), 0u) << calls[0].request.query;
  EXPECT_EQ(calls[0].request.headers.Get("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(LogsE2E, SinceMovesTheStartAndABadOneFailsBeforeAnyRequest) {
  Append("two minutes ago", std::chrono::minutes(2));
  // Ended before the command runs, so that Run returns by itself; the stored line is still
  // delivered.
  platform_.state().EndLogStreams();
  auto hour = Run({"logs", "--since", "1h"});
  EXPECT_EQ(hour.exit_code, 0) << hour.err;
  EXPECT_EQ(hour.out,
            Gray("app") + " " + Gray("web") + " " + Gray("local-rack") + " two minutes ago\n");

  // Drops the record of the run above, so that the empty list at the end speaks for the bad
  // duration alone.
  platform_.api().ClearCalls();
  auto bad = Run({"logs", "-s", "abc"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(
      bad.err.rfind("Error: unable to parse since duration 'abc': invalid duration \"abc\"\n", 0),
      0u)
      << bad.err;
  EXPECT_TRUE(platform_.api().Calls().empty());
}

}  // namespace
