// Commands short of threads or memory. Under a user's process limit, as a
// container's pids limit or `ulimit -u` leaves them: with no thread to
// spare, then with one more at a time until the command gets all it needs.
// Under an address-space limit (`ulimit -v`), from one too small for the
// command's first buffers upwards. At every step it ends by itself, with
// its usual result or with an error naming what ran short (exit 1): never
// by a signal or an abort, never waiting for ever, never with the terminal
// left raw. Each process-limit step is a run of its own under a user id of
// its own (tests/support/thread_limit), so only needs root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/platform_e2e.h"
#include "tests/fake/downloads/download_site.h"
#include "tests/fake/downloads/signing_key.h"
#include "tests/fake/services_seed.h"
#include "tests/support/child.h"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr char kToken[] = "e2e-thread-limit-token";
constexpr char kNoThread[] = "Resource temporarily unavailable";
constexpr char kNoMemory[] = "out of memory";
// More than any command here needs; a command that still fails with this
// many has lost its way.
constexpr int kEnough = 40;

fake::StandaloneOptions Quick() {
  fake::StandaloneOptions o;
  o.state.status_delay = 0ms;
  o.state.log_keep_alive = 200ms;
  return o;
}

class ThreadLimitE2E : public e2e::PlatformE2E {
 protected:
  ThreadLimitE2E() : PlatformE2E(kToken, Quick()) {}

  void SetUp() override {
    if (!testsupport::IsAdministrator()) GTEST_SKIP() << "needs root for a user id of its own";
    std::ofstream(stdfs::path(r_.workdir()) / "corvalen.json") << R"({"environment":"demo"})";
  }

  // A user id that runs nothing else, for each run, with the folders the
  // run uses given to it.
  unsigned NextUser() {
    const unsigned uid = 200000 + static_cast<unsigned>(getpid() % 1000) * 64 + next_++ % 64;
    for (const std::string& dir : {r_.home(), r_.workdir()}) {
      testsupport::SetOwner(dir, uid);
      for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
        testsupport::SetOwner(e.path().string(), uid);
      }
    }
    return uid;
  }
  std::vector<std::string> Limit(int threads) {
    return {e2e::BuildDir() + "/tests/support/thread_limit", std::to_string(NextUser()),
            std::to_string(threads)};
  }

  // Runs args with 0, 1, 2, ... threads to spare until a run succeeds;
  // each run that fails says why. The number of threads it took.
  int Sweep(const std::vector<std::string>& args, const std::string& input,
            const std::function<void(const e2e::RunResult&)>& check_success) {
    for (int threads = 0; threads <= kEnough; ++threads) {
      SCOPED_TRACE(testing::Message() << threads << " threads to spare");
      r_.SetLauncher(Limit(threads));
      auto res = r_.Run(args, input, 30s);
      EXPECT_FALSE(res.timed_out) << res.out << res.err;
      EXPECT_EQ(res.signal, 0) << res.out << res.err;
      if (res.exit_code == 0) {
        check_success(res);
        return threads;
      }
      EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
      EXPECT_THAT(res.err, HasSubstr(kNoThread)) << res.out;
      if (HasFailure()) return -1;
    }
    ADD_FAILURE() << "no success with " << kEnough << " threads to spare";
    return -1;
  }

  int next_ = 0;
};

TEST_F(ThreadLimitE2E, ServicesRunEndsWithAnErrorAndRestoresTheTerminal) {
  auto seeded = fake::SeedServicesStack(platform_, kToken);
  ASSERT_TRUE(seeded.ok()) << seeded.error().message();
  const std::vector<std::string> args = {"services", "run",  "-s", seeded->stack_name, "-n", "web",
                                         "--",       "echo", "ran"};
  int piped = Sweep(args, "", [](const e2e::RunResult& res) { EXPECT_EQ(res.out, "ran\n"); });
  EXPECT_GT(piped, 0);

  // On a terminal the run puts it raw: every way out puts it back.
  for (int threads = 0; threads <= kEnough; ++threads) {
    SCOPED_TRACE(testing::Message() << threads << " threads to spare on a terminal");
    pty::Options o;
    o.argv = Limit(threads);
    o.argv.push_back(pty::BuildPath("tolv_testing"));
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = r_.Environment("xterm");
    o.cwd = r_.workdir();
    std::string error;
    auto run = pty::Session::Start(o, &error);
    ASSERT_TRUE(run) << error;
    auto code = run->Wait(30s);
    ASSERT_TRUE(code.has_value()) << run->Output();
    auto mode = run->TerminalMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(mode->echo && mode->canonical && mode->signals) << run->Output();
    if (*code == 0) {
      EXPECT_THAT(run->Output(), HasSubstr("ran"));
      break;
    }
    EXPECT_EQ(*code, 1) << run->Output();
    EXPECT_THAT(run->Output(), HasSubstr(kNoThread));
    if (HasFailure()) break;
  }
}

TEST_F(ThreadLimitE2E, DeployEndsWithAnError) {
  const auto dir = stdfs::path(r_.workdir());
  std::ofstream(dir / "package.json") << R"({"name":"sample","scripts":{"start":"node index.js"}})";
  std::ofstream(dir / "index.js") << "console.log('hello')\n";
  for (int i = 0; i < 40; ++i) std::ofstream(dir / ("f" + std::to_string(i) + ".txt")) << i;
  int threads = Sweep({"deploy"}, "y\n", [](const e2e::RunResult& res) {
    EXPECT_THAT(res.out, HasSubstr("=> DEPLOYED\n")) << res.err;
  });
  EXPECT_GT(threads, 0);
}

// The day's check runs beside the command: without a thread for it the
// command is the same, and the check is silent as every failed check is.
TEST_F(ThreadLimitE2E, TheDaysUpgradeCheckNeverEndsTheCommand) {
  fake::SigningKey key = fake::SigningKey::Generate();
  fake::DownloadSite site;
  site.Publish("/cli", "v0.8.11", "#!/bin/sh\n", key);
  r_.SetEnv("TOLV_TESTING_VERSION", "v0.8.11");
  r_.SetEnv("TOLV_TESTING_DOWNLOAD_ROOT", site.base() + "/cli");
  r_.SetEnv("TOLV_TESTING_UPGRADE_PUBLIC_KEY", key.public_pem());
  for (int threads : {0, 1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads to spare");
    r_.SetLauncher(Limit(threads));
    auto res = r_.Run({"help"}, "", 30s);
    EXPECT_FALSE(res.timed_out);
    EXPECT_EQ(res.signal, 0) << res.err;
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_THAT(res.out, HasSubstr("Usage:"));
    EXPECT_EQ(res.err, "");
  }
}

class MemoryLimitE2E : public e2e::PlatformE2E {
 protected:
  MemoryLimitE2E() : PlatformE2E(kToken, Quick()) {}

  void SetUp() override {
    if (testsupport::Sanitized()) GTEST_SKIP() << "no address-space limit under the sanitizers";
    std::ofstream(stdfs::path(r_.workdir()) / "corvalen.json") << R"({"environment":"demo"})";
  }

  // The address-space limits of a sweep, in KiB: from one under what the
  // command's first buffers take, by a quarter more each step, to one the
  // command never needs.
  static std::vector<unsigned long> Limits() {
    std::vector<unsigned long> out;
    for (double kib = 40 * 1024; kib < 2.0 * 1024 * 1024; kib *= 1.25) {
      out.push_back(static_cast<unsigned long>(kib));
    }
    return out;
  }
  static std::vector<std::string> Limit(unsigned long kib) {
    return {"/bin/sh", "-c", "ulimit -v \"$0\" && exec \"$@\"", std::to_string(kib)};
  }
  // What a run short of memory may say: no thread could get its stack,
  // an allocation failed, or the system refused a mapping.
  static bool SaysWhatRanShort(const std::string& err) {
    for (const char* why : {kNoThread, kNoMemory, "Cannot allocate memory"}) {
      if (err.find(why) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(MemoryLimitE2E, DeployEndsWithAnError) {
  const auto dir = stdfs::path(r_.workdir());
  std::ofstream(dir / "package.json") << R"({"name":"sample","scripts":{"start":"node index.js"}})";
  // A file that does not compress: the bundle's pieces are as large as it.
  std::string noise(12 << 20, '\0');
  uint64_t x = 0x9e3779b97f4a7c15;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  std::ofstream(dir / "blob.bin", std::ios::binary) << noise;
  bool short_once = false, deployed = false;
  for (unsigned long kib : Limits()) {
    SCOPED_TRACE(testing::Message() << kib << " KiB of address space");
    r_.SetLauncher(Limit(kib));
    auto res = r_.Run({"deploy"}, "y\n", 60s);
    EXPECT_FALSE(res.timed_out) << res.out << res.err;
    EXPECT_EQ(res.signal, 0) << res.out << res.err;
    if (res.exit_code == 0) {
      EXPECT_THAT(res.out, HasSubstr("=> DEPLOYED\n")) << res.err;
      deployed = true;
      break;
    }
    short_once = true;
    EXPECT_EQ(res.exit_code, 1) << res.out << res.err;
    EXPECT_TRUE(SaysWhatRanShort(res.err)) << res.out << res.err;
    if (HasFailure()) break;
  }
  EXPECT_TRUE(short_once) << "the first limit is not short of anything";
  EXPECT_TRUE(deployed) << "no deploy under 2 GiB";
}

}  // namespace
