/*
 * Runs the upgrade holder against a table of canned HTTP answers, a temporary folder and a fixed
 * clock, then looks at what a user could notice: requests made, log lines, the executable's
 * content and the recorded day. Each holder built by the fixture plays one process, while files,
 * answers and log carry over, so two in a row act as two successive commands. Most tests let the
 * background check run on its real thread and call the handler to wait for it. The last two take
 * control of the timing, one by holding the step back and the other by pausing the version
 * request.
 */
#include "pkg/selfupgrades/upgrades.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <condition_variable>
#include <filesystem>

#include "platform/civil/rfc3339.h"
#include "platform/fs/fs.h"
#include "platform/fs/lock.h"
#include "ravolt/replace.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/downloads/table_fetcher.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono;

// The addresses are the root, then the platform and architecture given to the updater in Make,
// then the file. Change them together, or the table has no answer for the request.
const char* kRoot = "https://dl.corvalen.example/cli";
const char* kVersionURL = "https://dl.corvalen.example/cli/linux/amd64/VERSION";
const char* kImageURL = "https://dl.corvalen.example/cli/linux/amd64/tolv";
const char* kSigURL = "https://dl.corvalen.example/cli/linux/amd64/tolv.sig";

// 2026-12-14 09:20:33.5 UTC; the tests run in UTC.
const civil::Clock::time_point kNow =
    sys_days{year{2026} / 12 / 14} + hours{9} + minutes{20} + seconds{33} + milliseconds{500};

// Holders share the fixture's files, fetcher and log. A test that swaps files_ or exe_ must do so
// before Make, which hands their current values to the new holder.
class UpgradesTest : public ::testing::Test {
 protected:
  // One key pair serves the whole suite; Publish signs with it and Make passes its public half to
  // the updater.
  static void SetUpTestSuite() { key_ = new fake::SigningKey(fake::SigningKey::Generate()); }
  static void TearDownTestSuite() { delete key_; }

  void SetUp() override {
    // The holder records and compares local dates, so the zone is fixed; otherwise the expected
    // "Z" and the day boundaries would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    dir_ = tmp_.path();
    ASSERT_FALSE(fs::MkdirAll(dir_ + "/config", 0700));
    ASSERT_FALSE(fs::WriteFile(dir_ + "/tolv", "old image", 0755));
    files_ = std::make_shared<config::FolderFiles>(dir_ + "/config");
    fetch_ = std::make_shared<fake::TableFetcher>();
    log_ = std::make_unique<logging::Plain>(log_text_, [] { return kNow; });
  }

  // Each call gives a holder that has not checked yet, as a new process would have. An empty
  // version stands for a development build.
  std::unique_ptr<selfupgrades::Upgrades> Make(std::string version = "v0.8.11") {
    auto up = std::make_shared<ravolt::Updater>(
        ravolt::Meta{version, kRoot, "tolv", "linux", "amd64", key_->public_pem()}, fetch_);
    up->SetExecutable(exe_.empty() ? dir_ + "/tolv" : exe_);
    return std::make_unique<selfupgrades::Upgrades>(up, files_, log_.get(), [] { return kNow; });
  }
  // Publishes a matching set: the signature is made from this very image. Tests that need a bad
  // answer overwrite one entry afterwards.
  void Publish(const std::string& version, const std::string& image) {
    fetch_->answers[kVersionURL] = {200, version};
    fetch_->answers[kImageURL] = {200, image};
    fetch_->answers[kSigURL] = {200, key_->Sign(image)};
  }
  std::string StateFile() { return *files_->ReadFile("upgrades"); }
  void SetStateFile(const std::string& text) { ASSERT_FALSE(files_->WriteFile(text, "upgrades")); }
  std::string Log() { return log_text_.str(); }
  // Runs the daily schedule as the root's two hooks do.
  void RunCommand(selfupgrades::Upgrades& u) {
    // The handler either makes the check itself or waits for the background one, so on return the
    // log and the state file are settled.
    auto handler = u.AsyncSchedule(context::Background());
    EXPECT_FALSE(handler(context::Background()));
  }

  static fake::SigningKey* key_;
  testsupport::TempDir tmp_;
  std::string dir_;
  std::string exe_;  // empty: dir_/tolv
  std::shared_ptr<config::FolderFiles> files_;
  std::shared_ptr<fake::TableFetcher> fetch_;
  io::StringWriter log_text_;
  std::unique_ptr<logging::Plain> log_;
};
fake::SigningKey* UpgradesTest::key_;

// What kNow looks like once recorded: the 500 milliseconds are written as .5 and the UTC offset as
// Z.
const char* kWritten = R"({"last_checked":"2026-12-14T09:20:33.5Z"})";

TEST_F(UpgradesTest, CurrentVersionOrDev) {
  EXPECT_EQ(Make()->CurrentVersion(), "v0.8.11");
  EXPECT_EQ(Make("")->CurrentVersion(), "<dev>");
}

// The published version ends in a line break and still counts as the running one, so nothing is
// downloaded or logged, but the completed check is recorded.
TEST_F(UpgradesTest, NoStateFileChecksAndRecordsTheDay) {
  Publish("v0.8.11\n", "same");
  RunCommand(*Make());
  EXPECT_EQ(fetch_->Count(kVersionURL), 1);
  EXPECT_EQ(StateFile(), kWritten);
  EXPECT_EQ(Log(), "");
}

// A recorded time blocks the check only if its own written date is the 14th. 09:00 at +03:00 is
// written on the 14th and gives no request; 23:30 at -10:00 is 09:30 UTC on the 14th but is
// written on the 13th, so one request follows.
TEST_F(UpgradesTest, ScheduleFollowsTheRecordedDay) {
  struct Case {
    std::string state;
    int requests;
    std::string log;
  } cases[] = {
      {R"({"last_checked":"2026-12-14T00:00:00Z"})", 0, ""},
      {R"({"last_checked":"2026-12-14T09:00:00.123+03:00"})", 0, ""},
      {R"({"last_checked":"2026-12-13T23:59:00Z"})", 1, ""},
      // The 14th in UTC, but written on the 13th in its own zone.
      {R"({"last_checked":"2026-12-13T23:30:00-10:00"})", 1, ""},
      {"", 1, ""},
      {"{}", 1, ""},
      {"garbage", 1, "(failed to load upgrade schedule state: "},
  };
  // No JSON value begins with g, so the error points at offset 0. An empty file is not decoded at
  // all and therefore logs nothing.
  const std::string broken = "(failed to load upgrade schedule state: " + dir_ +
                             "/config/upgrades: invalid character looking for beginning of value "
                             "at line 1, column 1 (offset 0))\n";
  for (auto& c : cases) {
    fetch_->counts.clear();
    log_text_.clear();
    SetStateFile(c.state);
    Publish("v0.8.11", "same");
    RunCommand(*Make());
    EXPECT_EQ(fetch_->Count(kVersionURL), c.requests) << c.state;
    if (c.log.empty()) {
      EXPECT_EQ(Log(), "") << c.state;
    } else {
      // Searching backwards from position 0 can match only at the start, so this tests a prefix.
      EXPECT_EQ(Log().rfind("2026/12/14 09:20:33 " + c.log, 0), 0u) << Log();
      EXPECT_NE(Log().find(broken), std::string::npos) << Log();
    }
  }
}

// The state already names today, which would stop AsyncSchedule. Async does not consult it, and
// the new time replaces the 08:00 one.
TEST_F(UpgradesTest, AsyncChecksWhateverTheDate) {
  SetStateFile(R"({"last_checked":"2026-12-14T08:00:00Z"})");
  Publish("v0.8.11", "same");
  auto u = Make();
  EXPECT_FALSE(u->Async(context::Background())(context::Background()));
  EXPECT_EQ(fetch_->Count(kVersionURL), 1);
  EXPECT_EQ(StateFile(), kWritten);
}

// The handler reports no error either: RunCommand expects an empty result even though the check
// failed.
TEST_F(UpgradesTest, FailedCheckIsSilentAndNotRecorded) {
  SetStateFile(R"({"last_checked":"2026-12-13T08:00:00Z"})");
  RunCommand(*Make());  // VERSION answers 404
  EXPECT_EQ(fetch_->Count(kVersionURL), 1);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(StateFile(), R"({"last_checked":"2026-12-13T08:00:00Z"})");
}

// A site or connection that fails this time says nothing about the next
// command's chances: nothing is recorded, and the next command downloads
// again.
TEST_F(UpgradesTest, PassingFailuresAreLoggedAndTriedAgainByTheNextCommand) {
  // Each row spoils one answer of a good release. The reason is the full text between the version
  // and the closing bracket of the failure line.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      {"image status",
       [&] {
         fetch_->answers[kImageURL] = {500, ""};
       },
       "remote distribution download unknown http status 500: " + std::string(kImageURL)},
      {"image not reached", [&] { fetch_->errs[kImageURL] = errors::New("connection refused"); },
       "failed to download distribution: connection refused"},
      {"image cut short",
       [&] {
         fetch_->errs[kImageURL] = errors::Error::Make<ravolt::ReadError>(errors::New("EOF"));
       },
       "failed to download distribution: EOF"},
      {"signature status",
       [&] {
         fetch_->answers[kSigURL] = {503, ""};
       },
       "distribution signature check failed: remote signature download unknown http status "
       "503: " +
           std::string(kSigURL)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetStateFile(R"({"last_checked":"2026-12-13T08:00:00Z"})");
    log_text_.clear();
    fetch_->counts.clear();
    // Errors set by an earlier row would otherwise still be in force here.
    fetch_->errs.clear();
    Publish("v0.8.12", "new image");
    // Has to run after Publish, which would overwrite the spoiled answer with a good one.
    c.arrange();
    RunCommand(*Make());
    EXPECT_EQ(Log(),
              "2026/12/14 09:20:33 [upgrading to tolv v0.8.12]\n"
              "2026/12/14 09:20:33 [upgrade failed v0.8.12: " +
                  c.reason + "]\n");
    EXPECT_EQ(StateFile(), R"({"last_checked":"2026-12-13T08:00:00Z"})");
    EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "old image");

    // The second command finds the site mended. Since the first one left yesterday's date in
    // place, it checks again, downloads again and this time installs.
    fetch_->errs.clear();
    Publish("v0.8.12", "new image");
    RunCommand(*Make());
    // One request from each command; the failed image requests are counted too.
    EXPECT_EQ(fetch_->Count(kVersionURL), 2);
    EXPECT_EQ(fetch_->Count(kImageURL), 2);
    EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "new image");
    EXPECT_EQ(StateFile(), kWritten);
    // The row has just installed the new image, and the next row expects to start from the old
    // one.
    ASSERT_FALSE(fs::WriteFile(dir_ + "/tolv", "old image", 0755));
  }
}

// An image refused by its signature, or an executable whose place cannot be
// written, would fail the same way after a whole download on every
// command: that ends the day's check.
TEST_F(UpgradesTest, LastingFailuresAreLoggedAndEndTheDaysCheck) {
  // The reason is only a prefix here. It is empty for the missing folder, so that row pins the
  // failure line up to the version and leaves the rest of the message open.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string reason;
  } cases[] = {
      {"signature",
       [&] {
         fetch_->answers[kSigURL] = {200, key_->Sign("other image")};
       },
       "distribution signature check failed: signature does not match"},
      {"executable's folder", [&] { exe_ = dir_ + "/gone/tolv"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetStateFile(R"({"last_checked":"2026-12-13T08:00:00Z"})");
    log_text_.clear();
    fetch_->counts.clear();
    Publish("v0.8.12", "new image");
    c.arrange();
    RunCommand(*Make());
    EXPECT_EQ(Log().rfind("2026/12/14 09:20:33 [upgrading to tolv v0.8.12]\n"
                          "2026/12/14 09:20:33 [upgrade failed v0.8.12: " +
                              c.reason,
                          0),
              0u)
        << Log();
    EXPECT_EQ(StateFile(), kWritten);
    EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "old image");
    // The first command recorded today, so this one stops at the schedule and both counts stay at
    // 1, even though the cause of the failure is still there.
    RunCommand(*Make());
    EXPECT_EQ(fetch_->Count(kVersionURL), 1);
    EXPECT_EQ(fetch_->Count(kImageURL), 1);
    exe_.clear();
  }
}

// A download cut short by the caller says nothing about the site either.
TEST_F(UpgradesTest, DownloadEndedByTheCallerIsNotRecorded) {
  SetStateFile(R"({"last_checked":"2026-12-13T08:00:00Z"})");
  Publish("v0.8.12", "new image");
  auto [ctx, cancel] = context::WithCancel(context::Background());
  // Cancels from inside the image request, after the version was fetched and the upgrade
  // announced. The error text comes from the table entry set below, not from the context.
  fetch_->on_get = [cancel = cancel](const std::string& url) {
    if (url == kImageURL) cancel();
  };
  fetch_->errs[kImageURL] = errors::New("context canceled");
  auto u = Make();
  // The background step and the handler get the same context, so it makes no difference which of
  // them performs the check. A failed download is logged, not returned.
  EXPECT_FALSE(u->Async(ctx)(ctx));
  EXPECT_NE(Log().find("[upgrade failed v0.8.12: failed to download distribution: context "
                       "canceled]\n"),
            std::string::npos)
      << Log();
  EXPECT_EQ(StateFile(), R"({"last_checked":"2026-12-13T08:00:00Z"})");
}

// The space and line break around the published version are dropped before it is logged.
TEST_F(UpgradesTest, UpgradeReplacesTheExecutableAndRecordsTheDay) {
  Publish(" v0.8.12\n", "new image");
  RunCommand(*Make());
  EXPECT_EQ(Log(),
            "2026/12/14 09:20:33 [upgrading to tolv v0.8.12]\n"
            "2026/12/14 09:20:33 [upgraded to tolv v0.8.12, available on the next command]\n");
  EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "new image");
  EXPECT_EQ(StateFile(), kWritten);
}

// Another process installing at this moment: this one says so, is no
// failure, and the day's check is done.
TEST_F(UpgradesTest, InstallUnderwayElsewhereIsSkipped) {
  Publish("v0.8.12", "new image");
  // Holding the installer's own lock makes this test the other process. The lock result must stay
  // alive until the command has run.
  auto held = fs::TryLockFile(ravolt::LockPath(dir_ + "/tolv"));
  ASSERT_TRUE(held.ok() && *held);
  RunCommand(*Make());
  EXPECT_EQ(Log(),
            "2026/12/14 09:20:33 [upgrading to tolv v0.8.12]\n"
            "2026/12/14 09:20:33 [upgrade skipped v0.8.12: another process is installing an "
            "upgrade]\n");
  EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "old image");
  // The day is recorded although the executable is unchanged, because the other install counts for
  // this check.
  EXPECT_EQ(StateFile(), kWritten);
}

// Without a version the updater reports success and no upgrade without asking the site, and the
// holder records that like any completed check.
TEST_F(UpgradesTest, DevelopmentBuildAsksNothingAndRecordsTheDay) {
  Publish("v0.8.12", "new image");
  RunCommand(*Make(""));
  EXPECT_TRUE(fetch_->counts.empty());
  EXPECT_EQ(StateFile(), kWritten);
}

TEST_F(UpgradesTest, StateWriteFailureIsTheHandlersResult) {
  // This folder is never created, so recording the day fails. Set before Make, which passes files_
  // on.
  files_ = std::make_shared<config::FolderFiles>(dir_ + "/missing");
  Publish("v0.8.11", "same");
  auto u = Make();
  // The handler takes the step before the background task starts, so the
  // failure is its result.
  std::vector<std::function<void()>> held;
  // Only stores the step. On a real thread the step might run first and swallow the write error,
  // leaving the handler nothing to return.
  u->SetTaskStarter([&](std::function<void()> step) { held.push_back(std::move(step)); });
  EXPECT_TRUE(u->AsyncSchedule(context::Background())(context::Background()));
  ASSERT_EQ(held.size(), 1u);
  // The late step finds the check already taken and returns at once, so the count below stays at
  // 1.
  held[0]();
  EXPECT_EQ(fetch_->counts[kVersionURL], 1);
}

// Overlaps two background tasks and two handlers on one holder, and expects a single check and a
// single install from the four of them.
TEST_F(UpgradesTest, HandlersDuringTheBackgroundCheckMakeNoSecondCheck) {
  Publish("v0.8.12", "new image");
  std::mutex mu;
  std::condition_variable cv;
  bool in_check = false, release = false;
  // Pauses the check inside its version request, while the holder's lock is held; other requests
  // pass straight through.
  fetch_->on_get = [&](const std::string& url) {
    if (url != kVersionURL) return;
    std::unique_lock<std::mutex> lock(mu);
    in_check = true;
    cv.notify_all();
    // The time limit lets a broken run end in a failure instead of hanging.
    cv.wait_for(lock, seconds(20), [&] { return release; });
  };
  auto u = Make();
  auto first = u->AsyncSchedule(context::Background());
  {
    // Goes on only once the check is under way. The flag covers the case where the notification
    // came before this wait began.
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, seconds(20), [&] { return in_check; }));
  }
  // Starts a second background task, which can do nothing until the paused check gives up the
  // lock.
  auto second = u->Async(context::Background());
  // The handlers block until the check ends, so they need threads of their own; called here, they
  // would keep this thread from releasing it.
  std::thread a([&] { (void)first(context::Background()); });
  std::thread b([&] { (void)second(context::Background()); });
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  a.join();
  b.join();
  // The second task may still be running after both handlers return, so it is joined before the
  // counts, the file and the log are read.
  u.reset();  // waits for the background tasks
  EXPECT_EQ(fetch_->Count(kVersionURL), 1);
  EXPECT_EQ(fetch_->Count(kImageURL), 1);
  EXPECT_EQ(*fs::ReadFile(dir_ + "/tolv"), "new image");
  EXPECT_EQ(Log(),
            "2026/12/14 09:20:33 [upgrading to tolv v0.8.12]\n"
            "2026/12/14 09:20:33 [upgraded to tolv v0.8.12, available on the next command]\n");
}

}  // namespace
