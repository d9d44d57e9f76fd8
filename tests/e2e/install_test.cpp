// Two installs at once in separate processes, each stopped at one of its
// steps while the other runs, and then killed there or let go: the
// executable stays whole and runnable after every interleaving.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/os/os.h"
#include "ravolt/replace.h"
#include "tests/e2e/runner.h"

namespace {

using namespace std::chrono_literals;

constexpr char kControlVar[] = "TOLV_TEST_INSTALL_CONTROL";

// Where the child stops: after taking the lock, with half of its image
// written under its own name (a kill in the middle of the write), with the
// whole image written, or after renaming it over the executable.
enum class Step { kNone, kLocked, kHalfWritten, kWritten, kRenamed };

const char* StepName(Step s) {
  switch (s) {
    case Step::kNone:
      return "none";
    case Step::kLocked:
      return "locked";
    case Step::kHalfWritten:
      return "half-written";
    case Step::kWritten:
      return "written";
    case Step::kRenamed:
      return "renamed";
  }
  return "?";
}

// The control folder of one child: what it installs, where it stops, and
// what it reports.
struct Control {
  std::string dir;
  std::string File(const char* name) const { return fs::Join(dir, name); }
};

// Tells the parent it has reached its step and waits (at most 30 s) until
// the parent lets it go, unless the parent kills it first.
void Pause(const Control& c) {
  ASSERT_FALSE(fs::WriteFile(c.File("paused"), "", 0644));
  auto until = std::chrono::steady_clock::now() + 30s;
  while (!fs::Exists(c.File("go")) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(5ms);
  }
}

// Runs only as a child of the tests below: one install, stopped where the
// control folder says.
TEST(InstallChild, InstallsItsImage) {
  auto dir = os::LookupEnv(kControlVar);
  if (!dir) GTEST_SKIP() << "runs only as a child of ConcurrentInstallTest";
  Control c{*dir};
  const std::string exe = *fs::ReadFile(c.File("exe"));
  const std::string image = *fs::ReadFile(c.File("image"));
  const std::string step = *fs::ReadFile(c.File("step"));

  auto ops = ravolt::FileOps::System();
  auto real = ops;
  ops.lock = [&](const std::string& p) {
    auto got = real.lock(p);
    if (step == StepName(Step::kLocked) && got.ok() && *got) Pause(c);
    return got;
  };
  ops.write_new = [&](const std::string& d, std::string_view pattern, std::string_view data,
                      int mode) -> errors::Result<std::string> {
    if (step == StepName(Step::kHalfWritten)) {
      (void)real.write_new(d, pattern, data.substr(0, data.size() / 2), mode);
      Pause(c);
      return errors::New("stopped in the middle of the write");
    }
    auto got = real.write_new(d, pattern, data, mode);
    if (step == StepName(Step::kWritten)) Pause(c);
    return got;
  };
  ops.rename = [&](const std::string& from, const std::string& to) {
    auto err = real.rename(from, to);
    if (step == StepName(Step::kRenamed) && to == exe) Pause(c);
    return err;
  };
  auto err = ravolt::ReplaceExecutable(exe, image, ops);
  std::string outcome = !err                                 ? "installed"
                        : err.Is<ravolt::InstallBusyError>() ? "busy"
                                                             : err.message();
  ASSERT_FALSE(fs::WriteFile(c.File("outcome"), outcome, 0644));
}

// A runnable stand-in for a build: a script that prints its tag, padded so
// that writing it is not a single small write.
std::string ImageOf(const std::string& tag) {
  return "#!/bin/sh\necho " + tag + "\nexit 0\n#" + std::string(1 << 20, 'x') + "\n";
}

class ConcurrentInstallTest : public ::testing::Test {
 protected:
  // One install in a process of its own.
  struct Install {
    Control control;
    std::unique_ptr<e2e::Runner> runner;
    std::unique_ptr<e2e::Child> child;
    e2e::RunResult result;

    // Waits (at most 30 s) until the child stopped at its step.
    bool Paused() {
      auto until = std::chrono::steady_clock::now() + 30s;
      while (!fs::Exists(control.File("paused")) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(5ms);
      }
      return fs::Exists(control.File("paused"));
    }
    void Kill() {
      child->Signal(SIGKILL);
      result = child->Wait(30s);
    }
    // Lets it go on and waits for its end; its outcome.
    std::string Finish() {
      (void)fs::WriteFile(control.File("go"), "", 0644);
      result = child->Wait(30s);
      auto outcome = fs::ReadFile(control.File("outcome"));
      return outcome.ok() ? *outcome : "no outcome: " + result.out + result.err;
    }
  };

  void SetUp() override {
    exe_ = fs::Join(bin_.path(), "tolv");
    ASSERT_FALSE(fs::WriteFile(exe_, ImageOf("old"), 0755));
  }

  std::unique_ptr<Install> Start(const std::string& tag, Step step) {
    auto in = std::make_unique<Install>();
    in->control.dir = fs::Join(controls_.path(), tag + std::to_string(++started_));
    EXPECT_FALSE(fs::MkdirAll(in->control.dir, 0755));
    EXPECT_FALSE(fs::WriteFile(in->control.File("exe"), exe_, 0644));
    EXPECT_FALSE(fs::WriteFile(in->control.File("image"), ImageOf(tag), 0644));
    EXPECT_FALSE(fs::WriteFile(in->control.File("step"), StepName(step), 0644));
    in->runner = std::make_unique<e2e::Runner>(*fs::Executable());
    in->runner->SetEnv(kControlVar, in->control.dir);
    in->child = in->runner->Start({"--gtest_filter=InstallChild.*"});
    return in;
  }

  // Which image the executable holds, whole; anything else by its size.
  std::string Standing() {
    auto got = fs::ReadFile(exe_);
    if (!got.ok()) return got.error().message();
    for (const char* tag : {"old", "a", "b", "c"}) {
      if (*got == ImageOf(tag)) return tag;
    }
    return "no whole image: " + std::to_string(got->size()) + " bytes";
  }

  // The executable is one of the images, whole, with its mode, and runs.
  void ExpectWholeAndRunning(const std::string& tag) {
    EXPECT_EQ(Standing(), tag);
    EXPECT_EQ(*fs::Mode(exe_), 0755);
    auto ran = e2e::Runner(exe_).Run({}, "", 30s);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, tag + "\n");
  }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(bin_.path()))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  e2e::TempDir bin_, controls_;
  std::string exe_;
  int started_ = 0;
};

TEST_F(ConcurrentInstallTest, SecondInstallSkipsWhileTheFirstIsAtAnyStep) {
  struct Case {
    Step step;
    bool killed;
    const char* standing;  // once the first has been killed or let go
  } cases[] = {
      {Step::kLocked, true, "old"},      {Step::kLocked, false, "a"},
      {Step::kHalfWritten, true, "old"}, {Step::kWritten, true, "old"},
      {Step::kWritten, false, "a"},      {Step::kRenamed, true, "a"},
      {Step::kRenamed, false, "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(StepName(c.step)) + (c.killed ? ", killed" : ", let go"));
    ASSERT_FALSE(fs::WriteFile(exe_, ImageOf("old"), 0755));
    auto first = Start("a", c.step);
    ASSERT_TRUE(first->Paused());
    const bool renamed = c.step == Step::kRenamed;

    auto second = Start("b", Step::kNone);
    EXPECT_EQ(second->Finish(), "busy");
    ExpectWholeAndRunning(renamed ? "a" : "old");

    if (c.killed) {
      first->Kill();
      EXPECT_EQ(first->result.signal, SIGKILL);
    } else {
      EXPECT_EQ(first->Finish(), "installed");
    }
    ExpectWholeAndRunning(c.standing);

    // The lock went with the first; a later install clears what it left.
    auto third = Start("c", Step::kNone);
    EXPECT_EQ(third->Finish(), "installed");
    ExpectWholeAndRunning("c");
    EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv"}));
  }
}

TEST_F(ConcurrentInstallTest, InstallsRunningFreelyAtOnceNeverFail) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto a = Start("a", Step::kNone);
    auto b = Start("b", Step::kNone);
    std::string got_a = a->Finish(), got_b = b->Finish();
    EXPECT_TRUE(got_a == "installed" || got_a == "busy") << got_a;
    EXPECT_TRUE(got_b == "installed" || got_b == "busy") << got_b;
    ASSERT_TRUE(got_a == "installed" || got_b == "installed");
    std::string standing = Standing();
    EXPECT_TRUE(standing == "a" || standing == "b") << standing;
    ExpectWholeAndRunning(standing);
    EXPECT_EQ(Names(), (std::vector<std::string>{".tolv.lock", "tolv"}));
  }
}

}  // namespace
