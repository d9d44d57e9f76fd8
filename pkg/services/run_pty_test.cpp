// A remote run in a process of its own under a real terminal, against the
// local platform: the terminal's mode comes back however the run ends, and
// the remote exit code is the process's.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/fake/standalone.h"
#include "tests/pty/pty_driver.h"
#include "tests/support/temp_dir.h"

namespace {

// Shared by the platform, which accepts it, and the child's environment; a mismatch would fail the
// runs before they start.
constexpr char kToken[] = "pty-run-token";

class RunPtyTest : public ::testing::Test {
 protected:
  RunPtyTest() {
    local_.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
    local_.api().Answer("runServiceCommand", fake::Reply::Text(200, "ready"));
  }

  // Starts the child on a terminal of its own. It can return null after recording a failure, so
  // callers assert the session before using it.
  std::unique_ptr<pty::Session> Start(std::vector<std::string> args) {
    pty::Options o;
    o.argv = {RUN_PTY_CHILD};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = {"TERM=xterm", "PATH=/usr/bin:/bin", "HOME=" + home_.path(),
             std::string("CORVALEN_TOKEN=") + kToken,
             "CORVALEN_SERVER_URL=" + local_.Env().at("TOLV_TESTING_SERVER_URL")};
    std::string error;
    auto s = pty::Session::Start(o, &error);
    EXPECT_NE(s, nullptr) << error;
    return s;
  }

  // Call it after Wait: while the child runs, the terminal may rightly be raw. The assertion
  // returns from this helper only, not from the calling test.
  static void ExpectCookedMode(pty::Session& s) {
    auto mode = s.TerminalMode();
    ASSERT_TRUE(mode.has_value());
    EXPECT_TRUE(mode->echo);
    EXPECT_TRUE(mode->canonical);
    EXPECT_TRUE(mode->signals);
  }

  fake::StandalonePlatform local_;
  testsupport::TempDir home_;
};

TEST_F(RunPtyTest, TheModeComesBackAfterAnExitAndTheCodeIsTheProcesss) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string shows;
  };
  // The second case shows the remote code taking both ways out: as the child's own exit code and
  // in its error line.
  const Case cases[] = {
      {{"echo", "done"}, 0, "done"},
      {{"sh", "-c", "exit 3"}, 3, "Error: explicit exit code 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto s = Start(c.args);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->Expect(c.shows));
    EXPECT_EQ(s->Wait(), c.code) << s->Output();
    ExpectCookedMode(*s);
  }
}

TEST_F(RunPtyTest, TheModeComesBackAfterAFailedStart) {
  // Replaces the fixture's default answer. With the handshake refused there is no remote code, so
  // the child ends with the general 1.
  local_.api().Answer("runServiceCommand", fake::Reply::Text(404, "service svc-1 not found"));
  auto s = Start({"true"});
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Expect("Error: websocket: bad handshake"));
  EXPECT_EQ(s->Wait(), 1);
  ExpectCookedMode(*s);
}

TEST_F(RunPtyTest, TerminationRestoresTheModeAndEndsWithOne) {
  auto s = Start({"sh", "-c", "echo ready; sleep 30"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->Expect("ready"));
  // Read once "ready" has shown, when the remote command is surely running; the sleep keeps it
  // alive for the signal. Without this check the test could pass on a terminal that never went
  // raw.
  auto raw = s->TerminalMode();
  ASSERT_TRUE(raw.has_value());
  EXPECT_FALSE(raw->echo);
  s->Signal(SIGTERM);
  EXPECT_EQ(s->Wait(), 1);
  ExpectCookedMode(*s);
}

}  // namespace
