// The logs command driven through a root with a fake follower: the start
// time each --since gives, and what the framework and SinceToTime refuse
// before anything is followed.
#include "pkg/commands/logs/logs.h"

#include <gtest/gtest.h>

#include "platform/civil/civil.h"
#include "tests/support/group_run.h"

namespace {

using namespace std::chrono_literals;
using ostrel::models::DateTime;

// Counts the StreamUI calls and keeps the arguments of the latest one; returns err, which means
// success unless a test sets it.
class FakeFollower : public logs::Manager {
 public:
  errors::Error StreamUI(const context::Context&, std::optional<DateTime> start_at,
                         std::optional<std::string> deployment_id) override {
    ++calls;
    start = start_at;
    deployment = deployment_id;
    return err;
  }
  int calls = 0;
  std::optional<DateTime> start;
  std::optional<std::string> deployment;
  errors::Error err;
};

using Outcome = testsupport::GroupOutcome;

// Builds a new command for each run, so --since starts again from its default, and lends it the
// caller's fake, which must outlive the run.
Outcome Execute(FakeFollower& fake, const cli::Args& args) {
  return testsupport::RunGroup(
      logscmd::NewRootCommand(context::Background(), testsupport::Borrowed<logs::Manager>(fake)),
      args);
}

TEST(LogsCommandTest, FollowsFromTheLookBackWithoutADeployment) {
  const struct {
    cli::Args args;
    // How far before the run the start must lie; a negative value puts it after.
    std::chrono::seconds back;
  } cases[] = {
      {{"logs"}, 1min},
      {{"logs", "--since", "1h"}, 1h},
      {{"logs", "-s", "30s"}, 30s},
      {{"logs", "--since=-5m", "ignored", "words"}, -5min},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeFollower fake;
    // The command reads the clock itself, so its exact start cannot be known. Readings on both
    // sides of the run bracket it: for --since 1h the start must lie between before - 1h and after
    // - 1h. For -5m the subtraction adds, and the start lies five minutes ahead.
    auto before = civil::Clock::now();
    Outcome r = Execute(fake, c.args);
    auto after = civil::Clock::now();
    EXPECT_FALSE(r.err) << r.err.message();
    ASSERT_EQ(fake.calls, 1);
    ASSERT_TRUE(fake.start.has_value());
    EXPECT_GE(fake.start->ToTimePoint(), before - c.back);
    EXPECT_LE(fake.start->ToTimePoint(), after - c.back);
    // Stray words such as "ignored" must not end up as a deployment id.
    EXPECT_FALSE(fake.deployment.has_value());
    EXPECT_EQ(r.out, "");
  }
}

TEST(LogsCommandTest, ABadLookBackFailsBeforeFollowingAndErrorsPassUnchanged) {
  FakeFollower fake;
  // The flag is a plain string, so "abc" gets through flag parsing and is refused only when the
  // callback converts it.
  Outcome bad = Execute(fake, {"logs", "--since", "abc"});
  ASSERT_TRUE(bad.err);
  EXPECT_EQ(bad.err.message(), "unable to parse since duration 'abc': invalid duration \"abc\"");
  // With position 0, rfind can match only at the start, so this is a prefix test and more text may
  // follow.
  EXPECT_EQ(bad.err_text.rfind("Error: unable to parse since duration 'abc'", 0), 0u)
      << bad.err_text;
  EXPECT_EQ(fake.calls, 0);
  // A flag without its value and an unknown flag both fail before the callback, so the count stays
  // 0.
  EXPECT_TRUE(Execute(fake, {"logs", "--since"}).err);
  EXPECT_TRUE(Execute(fake, {"logs", "--environment", "x"}).err);
  EXPECT_EQ(fake.calls, 0);

  FakeFollower failing;
  failing.err = errors::New("log stream answered 404 Not Found");
  Outcome r = Execute(failing, {"logs"});
  EXPECT_EQ(r.err.message(), "log stream answered 404 Not Found");
}

TEST(LogsCommandTest, HelpNamesTheLookBack) {
  FakeFollower fake;
  Outcome r = Execute(fake, {"logs", "--help"});
  EXPECT_FALSE(r.err);
  EXPECT_EQ(fake.calls, 0);
  // The default is not part of the flag's usage string; the last text checks that the help adds it
  // from the registration.
  for (const char* text : {"Stdout and Stderr logs of the environment", "-s, --since string",
                           "--since 15m for the last 15 minutes, --since 30s for the last 30 "
                           "seconds, --since 1h for the last hour (default \"1m\")"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

}  // namespace
