/*
 * Runs the version command through a root command and checks what it prints and what it asks of
 * the scheduler. A recording scheduler counts each request, so the test can tell a check that was
 * only started from one that was also waited for.
 */
#include <gtest/gtest.h>

#include "pkg/commands/about/about.h"

namespace {

// Records what the version command asks of the holder.
class RecordingScheduler : public selfupgrades::Scheduler {
 public:
  explicit RecordingScheduler(std::string version) : version_(std::move(version)) {}
  selfupgrades::AwaitHandler AsyncSchedule(const context::Context&) override {
    ++scheduled;
    return [](const context::Context&) { return errors::Error(); };
  }
  selfupgrades::AwaitHandler Async(const context::Context&) override {
    ++started;
    // Counts when the returned handler is called, not when Async is, so awaited stays 0 if the
    // command drops the handler. It writes through this, so the scheduler must outlive it.
    return [this](const context::Context&) {
      ++awaited;
      return errors::New("upgrade failed");  // never fails the command
    };
  }
  std::string CurrentVersion() const override { return version_; }
  int scheduled = 0, started = 0, awaited = 0;

 private:
  std::string version_;
};

TEST(VersionTest, PrintsVersionAndSupportThenWaitsForACheck) {
  for (cli::Args args :
       {cli::Args{"version"}, cli::Args{"about"}, cli::Args{"version", "x", "y"}}) {
    SCOPED_TRACE(args[0]);
    auto sched = std::make_shared<RecordingScheduler>("<dev>");
    cli::Command root("tolv");
    about::ExportToAbsoluteRoot(context::Background(), sched, root);
    iostreams::TestIOStreams ios;
    EXPECT_FALSE(root.Execute(ios, args));
    EXPECT_EQ(ios.OutText(),
              "Corvalen <dev>\nNeed help? Support:\n\tEmail: support@corvalen.example\n");
    EXPECT_EQ(ios.ErrText(), "");
    EXPECT_EQ(sched->scheduled, 0);
    EXPECT_EQ(sched->started, 1);
    EXPECT_EQ(sched->awaited, 1);
  }
}

}  // namespace
