// Self-upgrade as the user meets it, on a copy of the test build in a
// temporary folder: the daily schedule in the "upgrades" file, the version
// check against a fake download site, signed images, and the replacement.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/civil/civil.h"
#include "platform/civil/rfc3339.h"
#include "tests/e2e/runner.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Runs a copied executable as a child process and judges each run from outside: exit code, log
// lines, requests the fake site counted, the recorded day, and the bytes and mode of the
// executable. The fixture holds one site, key, home and executable for all runs of a test, so a
// later run sees what an earlier one left; loops that need a fresh start reset the state file or
// the executable themselves. What the site serves and what the state file says must be arranged
// before the run that should meet it.
const char kVersionPath[] = "/cli/linux/amd64/VERSION";
// The "/cli" in both paths must match the folder given to Publish and the download root set in
// SetUp. The image's signature is asked for at this path with ".sig" added.
const char kImagePath[] = "/cli/linux/amd64/tolv";
// A stand-in for a newer build: it reports the version it was published as.
std::string ImageOf(const std::string& version) {
  // A real shell script, so a test can execute what was installed. It prints one line and no
  // support text, which tells its output apart from that of the test build.
  return "#!/bin/sh\necho 'Corvalen " + version + "'\n";
}

// The runs see TZ=UTC; these are dates there.
std::string Day(int days_from_today, const char* time_of_day) {
  // Offset 0 gives UTC, where no clock change can make a 24-hour step skip or repeat a date. Only
  // the date is taken from the clock; the time of day is the caller's.
  civil::Time t = civil::AtOffset(
      std::chrono::system_clock::now() + std::chrono::hours(24 * days_from_today), 0);
  // Zero padding keeps the date at exactly 10 characters, so a caller that wants only the date can
  // pass an empty time and cut there.
  return fmt::format("{:04}-{:02}-{:02}T{}Z", t.year, t.month, t.day, time_of_day);
}

class UpgradeE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = fs::path(bin_.path()) / "tolv";
    // An upgrade replaces the file it runs from, so the tests must never run the build's own
    // output directly.
    fs::copy_file(e2e::BuildDir() + "/tolv_testing", exe_);
    original_ = testsupport::ReadFile(exe_);
    // The runner keeps the path, not the contents: after an upgrade the same runner starts the
    // newly installed image.
    runner_ = std::make_unique<e2e::Runner>(exe_.string());
    // Publishing v0.8.11 therefore means "nothing to do", and any other version means an upgrade.
    runner_->SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
    runner_->SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", site_.base() + "/cli");
    runner_->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", key_.public_pem());
  }

  e2e::RunResult Run(const std::vector<std::string>& args) {
    auto res = runner_->Run(args);
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void. A timeout is recorded and the result still goes back to the test.
    EXPECT_FALSE(res.timed_out);
    return res;
  }
  fs::path StatePath() const { return fs::path(runner_->home()) / ".doran-tix" / "upgrades"; }
  std::string State() const {
    // A missing file reads as empty text, so comparing State() with "" shows that no day was
    // recorded.
    return fs::exists(StatePath()) ? testsupport::ReadFile(StatePath()) : "";
  }
  void SetState(const std::string& text) {
    fs::create_directories(StatePath().parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next run starts.
    std::ofstream(StatePath(), std::ios::binary) << text;
  }
  // The state file records a check that completed today.
  void ExpectCheckedToday() {
    std::string s = State();
    // The prefix is 17 characters long, which is where the 17 in the lines below comes from. The
    // assertion is fatal because substr throws when its start lies past the end; it leaves this
    // helper only, not the calling test.
    ASSERT_EQ(s.rfind(R"({"last_checked":")", 0), 0u) << s;
    EXPECT_EQ(s.substr(17, 10), Day(0, "").substr(0, 10)) << s;
    // 19 is the 17-character prefix plus the closing quote and brace. With a 20-character
    // timestamp the text has 39 characters, and 39 - 19 gives back the 20.
    EXPECT_TRUE(civil::ParseRFC3339(s.substr(17, s.size() - 19)).ok()) << s;
    EXPECT_EQ(s.substr(s.size() - 2), "\"}") << s;
    EXPECT_EQ(fs::status(StatePath()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // The names in the executable's folder, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bin_.path())) names.push_back(e.path().filename());
    // Directory order is unspecified, so it is sorted for whole-list comparison; names with a
    // leading dot come before "tolv".
    std::sort(names.begin(), names.end());
    return names;
  }
  // Log lines without their date and time prefix.
  static std::string Lines(const std::string& err) {
    // With multiline, ^ matches at the start of each line, so every stamp in a multi-line log goes
    // and the rest can be compared exactly.
    static const std::regex prefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )", std::regex::multiline);
    return std::regex_replace(err, prefix, "");
  }

  fake::SigningKey key_ = fake::SigningKey::Generate();
  fake::DownloadSite site_;
  e2e::TempDir bin_;
  fs::path exe_;
  std::string original_;
  std::unique_ptr<e2e::Runner> runner_;
};

TEST_F(UpgradeE2E, NoStateFileChecksAndRecordsTheDay) {
  // The blank and newline around the version must be trimmed before the comparison; otherwise it
  // would differ from the running v0.8.11 and the image would be fetched.
  site_.Publish("/cli", " v0.8.11 \n", ImageOf("v0.8.11"), key_);
  auto res = Run({});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(site_.Count(kVersionPath), 1);
  EXPECT_EQ(site_.Count(kImagePath), 0);
  ExpectCheckedToday();
  EXPECT_EQ(testsupport::ReadFile(exe_), original_);
}

TEST_F(UpgradeE2E, ScheduleFollowsTheRecordedDay) {
  site_.Publish("/cli", "v0.8.11", ImageOf("v0.8.11"), key_);
  // The first two states show that the calendar day counts, not 24 hours: midnight today is still
  // current however late it is, while 23:59 yesterday is due even minutes later.
  struct Case {
    std::string state;
    int requests;
    std::string err;
  } cases[] = {
      {R"({"last_checked":")" + Day(0, "00:00:00") + R"("})", 0, ""},
      {R"({"last_checked":")" + Day(-1, "23:59:00") + R"("})", 1, ""},
      {"not json", 1, "(failed to load upgrade schedule state: "},
  };
  // The site's counts only grow, so each case is measured against the count before it: the totals
  // 0, 1, 2 give differences of 0, 1, 1.
  int before = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    SetState(c.state);
    auto res = Run({"help"});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(site_.Count(kVersionPath) - before, c.requests);
    before = site_.Count(kVersionPath);
    // Only the start is compared, since the parser's own message follows. For an empty expectation
    // this compares nothing, hence the separate check below.
    EXPECT_EQ(Lines(res.err).substr(0, c.err.size()), c.err);
    if (c.err.empty()) {
      EXPECT_EQ(res.err, "");
    }
    if (c.requests == 0) {
      EXPECT_EQ(State(), c.state);
    } else {
      ExpectCheckedToday();
    }
  }
}

TEST_F(UpgradeE2E, VersionChecksEvenAfterTodaysCheck) {
  site_.Publish("/cli", "v0.8.11", ImageOf("v0.8.11"), key_);
  SetState(R"({"last_checked":")" + Day(0, "00:00:00") + R"("})");
  auto version = Run({"version"});
  auto about = Run({"about"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out,
            "Corvalen v0.8.11\nNeed help? Support:\n\tEmail: support@corvalen.example\n");
  EXPECT_EQ(about.out, version.out);
  EXPECT_EQ(about.err, version.err);
  EXPECT_EQ(site_.Count(kVersionPath), 2);
}

TEST_F(UpgradeE2E, AnyDifferentVersionIsInstalledAndRunsNext) {
  // One version above the running one and one below: the upgrade goes by difference, not by order,
  // so a site can also take users back.
  for (const char* published : {"v0.8.12", "v0.8.10"}) {
    SCOPED_TRACE(published);
    // The first round records today and leaves a script as the executable. Without resetting both,
    // help in the second round would find no check due, and no test build to run.
    fs::remove(StatePath());
    fs::copy_file(e2e::BuildDir() + "/tolv_testing", exe_, fs::copy_options::overwrite_existing);
    site_.Publish("/cli", std::string(" ") + published + "\n", ImageOf(published), key_);
    auto res = Run({"help"});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(Lines(res.err), fmt::format("[upgrading to tolv {0}]\n"
                                          "[upgraded to tolv {0}, available on the next command]\n",
                                          published));
    EXPECT_EQ(testsupport::ReadFile(exe_), ImageOf(published));
    EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    ExpectCheckedToday();
    // The lock file stays after an install, but no temporary image may.
    EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv"}));
    EXPECT_EQ(Run({"version"}).out, std::string("Corvalen ") + published + "\n");
  }
}

TEST_F(UpgradeE2E, MissingVersionIsSilentAndAskedAgainNextTime) {
  SetState(R"({"last_checked":")" + Day(-3, "12:00:00") + R"("})");
  std::string before = State();
  // The check is due and nothing is published. The unchanged state file is what makes the second
  // run ask again, so the count equals i.
  for (int i = 1; i <= 2; ++i) {
    auto res = Run({"help"});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(res.err, "");
    EXPECT_EQ(site_.Count(kVersionPath), i);
    EXPECT_EQ(State(), before);
  }
}

// A site that failed once is asked again by the next command, which
// installs the image once it comes.
TEST_F(UpgradeE2E, FailedDownloadIsOneLogLineAndTheNextCommandInstalls) {
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  // Replaces only the image's answer, after Publish has set it. The version and signature stay
  // good, so the failure can come only from the download.
  site_.Serve(kImagePath, "oops", 500);
  auto res = Run({"help"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(Lines(res.err),
            "[upgrading to tolv v0.8.12]\n"
            "[upgrade failed v0.8.12: remote distribution download unknown http status 500: " +
                site_.base() + kImagePath + "]\n");
  EXPECT_EQ(State(), "");
  EXPECT_EQ(testsupport::ReadFile(exe_), original_);

  site_.Serve(kImagePath, ImageOf("v0.8.12"));
  auto next = Run({"help"});
  EXPECT_EQ(next.exit_code, 0);
  EXPECT_EQ(Lines(next.err),
            "[upgrading to tolv v0.8.12]\n"
            "[upgraded to tolv v0.8.12, available on the next command]\n");
  // One request met the 500 and one fetched the image.
  EXPECT_EQ(site_.Count(kImagePath), 2);
  EXPECT_EQ(testsupport::ReadFile(exe_), ImageOf("v0.8.12"));
  ExpectCheckedToday();
}

// A link planted at a new image's name beside the executable (where a
// killed upgrade leaves its image) is taken away, never written through;
// the upgrade goes on.
TEST_F(UpgradeE2E, LinkPlantedBesideTheExecutableIsNotFollowed) {
  e2e::TempDir elsewhere;
  fs::path victim = fs::path(elsewhere.path()) / "victim";
  std::ofstream(victim, std::ios::binary) << "victim";
  // Mode 0600 differs from the 0755 an installed image gets, so a permission change made through
  // the link would show as well as a write.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(victim, fs::path(bin_.path()) / ".tolv.new-31337");
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  auto res = Run({"help"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(Lines(res.err),
            "[upgrading to tolv v0.8.12]\n"
            "[upgraded to tolv v0.8.12, available on the next command]\n");
  EXPECT_EQ(testsupport::ReadFile(exe_), ImageOf("v0.8.12"));
  EXPECT_EQ(testsupport::ReadFile(victim), "victim");
  EXPECT_EQ(fs::status(victim).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv"}));
}

TEST_F(UpgradeE2E, ImagesThatFailTheSignatureCheckAreRefused) {
  auto other = fake::SigningKey::Generate();
  std::string image = ImageOf("v0.8.12");
  struct Case {
    const char* name;
    // Called inside the loop, not when the table is built, so each case sets up the site just
    // before its own run, over what the last case left.
    std::function<void()> arrange;
    std::string reason;
    // An image refused by its signature ends the day's check: it would be
    // refused again after a whole download on every command. A signature
    // the site did not give is asked for again.
    bool day_recorded;
  } cases[] = {
      {"tampered",
       [&] {
         site_.Publish("/cli", "v0.8.12", image, key_);
         // The signature still covers the image without this added line, so the bytes served no
         // longer match it.
         site_.Serve(kImagePath, image + "rm -rf ~\n");
       },
       "signature does not match", true},
      {"unsigned",
       [&] {
         site_.Publish("/cli", "v0.8.12", image, key_);
         site_.Serve(std::string(kImagePath) + ".sig", "", 404);
       },
       "remote signature download unknown http status 404: " + site_.base() + kImagePath + ".sig",
       false},
      {"other key", [&] { site_.Publish("/cli", "v0.8.12", image, other); },
       "signature does not match", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(StatePath());
    c.arrange();
    auto res = Run({"help"});
    EXPECT_EQ(res.exit_code, 0);
    EXPECT_EQ(Lines(res.err),
              "[upgrading to tolv v0.8.12]\n"
              "[upgrade failed v0.8.12: distribution signature check failed: " +
                  c.reason + "]\n");
    EXPECT_EQ(testsupport::ReadFile(exe_), original_);
    // Unlike after an install, there is no lock file: a refused image never gets as far as the
    // locked replacement.
    EXPECT_EQ(Names(), std::vector<std::string>{"tolv"});
    // Taken after the first run, so the second run's downloads stand alone: none when the day was
    // recorded, one more when it was not.
    int images = site_.Count(kImagePath);
    auto next = Run({"help"});
    EXPECT_EQ(next.exit_code, 0);
    if (c.day_recorded) {
      ExpectCheckedToday();
      EXPECT_EQ(next.err, "");
      EXPECT_EQ(site_.Count(kImagePath), images);
    } else {
      EXPECT_EQ(State(), "");
      EXPECT_EQ(site_.Count(kImagePath), images + 1);
    }
  }
}

TEST_F(UpgradeE2E, DevelopmentBuildAsksNothing) {
  runner_->SetEnv("TOLV_TESTING_VERSION", "");
  // A signed newer image is on offer, so the lack of requests below is the program's choice and
  // not an empty site.
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  auto res = Run({"version"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.out, "Corvalen <dev>\nNeed help? Support:\n\tEmail: support@corvalen.example\n");
  EXPECT_EQ(res.err, "");
  EXPECT_TRUE(site_.Requests().empty());
  ExpectCheckedToday();
}

TEST_F(UpgradeE2E, NoKeyMeansNoUpgrades) {
  runner_->SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", "");
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  auto res = Run({"version"});
  EXPECT_EQ(res.exit_code, 0);
  // Even version, which otherwise checks whatever day is recorded, asks nothing when it has no key
  // to verify an image with.
  EXPECT_TRUE(site_.Requests().empty());
  EXPECT_EQ(testsupport::ReadFile(exe_), original_);
}

// version with no state file: the root's pre-run task, the version
// command's own task and handler, and the post-run handler all run the
// check step; one of them checks and replaces.
TEST_F(UpgradeE2E, ManyHandlersOneCheckOneReplacement) {
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  auto res = Run({"version"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(Lines(res.err),
            "[upgrading to tolv v0.8.12]\n"
            "[upgraded to tolv v0.8.12, available on the next command]\n");
  EXPECT_EQ(site_.Count(kVersionPath), 1);
  EXPECT_EQ(site_.Count(kImagePath), 1);
  EXPECT_EQ(testsupport::ReadFile(exe_), ImageOf("v0.8.12"));
}

// Two version runs at once, as two terminals started together: each either
// installs or finds the other installing and says so; neither reports a
// failure, and the executable left is the new one, whole and runnable.
TEST_F(UpgradeE2E, TwoVersionRunsAtOnceNeverFail) {
  const std::string upgraded =
      "[upgrading to tolv v0.8.12]\n"
      "[upgraded to tolv v0.8.12, available on the next command]\n";
  const std::string skipped =
      "[upgrading to tolv v0.8.12]\n"
      "[upgrade skipped v0.8.12: another process is installing an upgrade]\n";
  site_.Publish("/cli", "v0.8.12", ImageOf("v0.8.12"), key_);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Each round must start from the old build again. The state file needs no reset, because
    // version checks even when today is recorded.
    fs::copy_file(e2e::BuildDir() + "/tolv_testing", exe_, fs::copy_options::overwrite_existing);
    // Both are started before either is waited for, so that they can overlap.
    auto a = runner_->Start({"version"});
    auto b = runner_->Start({"version"});
    auto ra = a->Wait(std::chrono::seconds(60)), rb = b->Wait(std::chrono::seconds(60));
    for (const auto* r : {&ra, &rb}) {
      EXPECT_EQ(r->exit_code, 0) << r->err;
      std::string lines = Lines(r->err);
      EXPECT_TRUE(lines == upgraded || lines == skipped) << lines;
    }
    // At least one must have installed. Both may have, if the second took the lock after the first
    // was done; two skips would mean nobody did the work.
    EXPECT_TRUE(Lines(ra.err) == upgraded || Lines(rb.err) == upgraded);
    EXPECT_EQ(testsupport::ReadFile(exe_), ImageOf("v0.8.12"));
    EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
    EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv"}));
    auto next = Run({"version"});
    EXPECT_EQ(next.exit_code, 0);
    EXPECT_EQ(next.out, "Corvalen v0.8.12\n");
  }
}

}  // namespace
