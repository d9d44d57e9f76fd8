// The remote command runner against an independent run endpoint: the Go
// peer (hashicorp yamux over a gorilla websocket) prints every control
// message byte for byte and plays the statuses and output a test asks for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "pkg/commands/errors/explicit_exit.h"
#include "pkg/services/remote_exec.h"
#include "pkg/services/run_test_support.h"
#include "tests/peers/yamux-server/peer_process.h"

namespace {

using namespace std::chrono_literals;
using peers::PeerProcess;
using services::testing::CountingWriter;
using services::testing::FdWriter;
using services::testing::Pty;

constexpr auto kBound = 10s;
// The options of a run of the fixture's command with input from a file.
constexpr char kPlainOptions[] =
    R"(control {"options":{"args":["sh","-c","echo hi"],"stdErr":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})";

std::unique_ptr<PeerProcess> StartPeer() {
  auto p = PeerProcess::Start(YAMUX_SERVER, {"-transport", "ws", "-mode", "run"});
  EXPECT_TRUE(p.ok()) << p.error().message();
  return p.ok() ? std::move(*p) : nullptr;
}

// One run of the runner on a task of its own, pointed at the peer.
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = StartPeer();
    ASSERT_NE(peer_, nullptr);
    setenv("CORVALEN_SERVER_URL", ("http://127.0.0.1:" + std::to_string(peer_->port())).c_str(), 1);
    opts_.Token = "peer-token";
    opts_.logger = std::make_shared<logging::Structured>(log_, logging::Level::kDebug, "services");
    opts_.stackID = "stack-1";
    opts_.serviceID = "svc-1";
    opts_.cmdArgs = {"sh", "-c", "echo hi"};
    opts_.Dial = services::RawWSDialer(ostrelcommons::NewApi(ios_, nullptr));
    opts_.Notes = &notes_;
    opts_.SizeInterval = 20ms;
  }

  // Input from a file holding text, output collected.
  void FileConsole(const std::string& text) {
    char name[] = "/tmp/run_peer_test_XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    lseek(fd, 0, SEEK_SET);
    file_fd_ = fd;
    file_in_ = std::make_unique<services::testing::FdReader>(fd);
    stdin_ = std::make_unique<services::StdinReader>(nullptr, *file_in_, fd);
    opts_.Streams = {.In = stdin_.get(), .Out = &out_, .ErrOut = &err_, .InFd = fd, .OutFd = -1};
  }

  void Start() {
    run_ = std::async(std::launch::async, [this] { return opts_.run(context::Background()); });
  }

  errors::Error Wait() {
    if (run_.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      peer_.reset();  // ends the connection
      run_.wait();
    }
    return run_.get();
  }

  void Send(const std::string& line) { ASSERT_FALSE(peer_->Send(line)); }
  void Expect(const std::string& line) {
    auto err = peer_->WaitLine(line, kBound);
    ASSERT_FALSE(err) << err.message();
  }
  // Lines the peer reports from different streams, which come in any order.
  void ExpectEach(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
      const auto& seen = peer_->lines();
      if (std::find(seen.begin(), seen.end(), line) == seen.end()) Expect(line);
    }
  }
  // Sends a command and waits until the peer did it.
  void Do(const std::string& line) {
    Send(line);
    auto verb = line.substr(0, line.find(' '));
    Expect("done " + verb);
  }

  void TearDown() override {
    if (file_fd_ >= 0) close(file_fd_);
  }

  std::unique_ptr<PeerProcess> peer_;
  iostreams::TestIOStreams ios_;
  io::StringWriter log_, notes_, err_;
  CountingWriter out_;
  services::StreamOptions opts_;
  std::future<errors::Error> run_;
  int file_fd_ = -1;
  std::unique_ptr<io::Reader> file_in_;
  std::unique_ptr<services::StdinReader> stdin_;
};

TEST_F(RunFixture, InputFromAFileSendsPlainOptionsCopiesErrorsAndEndsItsInput) {
  FileConsole("echo one\n");
  opts_.cmdArgs = {"/bin/sh"};
  Start();
  Expect("connected //stacks/stack-1/services/svc-1/run");
  // The end of the file half-closes the standard stream; the echo shows
  // the input went through whole.
  ExpectEach({
      "accept 5",
      R"(control {"options":{"args":["/bin/sh"],"stdErr":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})",
      "stdin eof 9 <nil>",
  });
  Do("err oops");
  Do("closeout");
  Do("status {\"exit\":{\"attached\":true}}");
  Do("closectl");
  EXPECT_FALSE(Wait());
  EXPECT_EQ(out_.kept(), "echo one\n");
  EXPECT_EQ(err_.str(),
            "unable to use a TTY - input is not a terminal or the right kind of file\noops\n");
  EXPECT_EQ(notes_.str(), "");
  for (const auto& l : peer_->lines()) EXPECT_EQ(l.find("RESIZE"), std::string::npos) << l;
  EXPECT_NE(log_.str().find("\"msg\":\"command control sent\""), std::string::npos);
  EXPECT_EQ(log_.str().find("peer-token"), std::string::npos);
}

TEST_F(RunFixture, ATerminalGoesRawReportsItsSizeAndComesBack) {
  Pty pty(120, 40);
  FdWriter to_pty(pty.slave());
  opts_.cmdArgs = {"/bin/sh"};
  auto in = std::make_unique<services::testing::FdReader>(pty.slave());
  opts_.Streams = {
      .In = in.get(), .Out = &to_pty, .ErrOut = &err_, .InFd = pty.slave(), .OutFd = pty.slave()};
  Start();
  Expect(
      R"(control {"options":{"args":["/bin/sh"],"raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
  Expect(R"(control {"resize":{"height":40,"width":120},"type":"RESIZE"})");
  EXPECT_FALSE(pty.ModeRestored());
  pty.Resize(100, 30);
  Expect(R"(control {"resize":{"height":30,"width":100},"type":"RESIZE"})");
  Do("say from the program");
  Do("status {\"started\":true}");
  Do("closeout");
  Do("status {\"exit\":{\"attached\":true,\"code\":3}}");
  auto err = Wait();
  ASSERT_TRUE(err.Is<services::RemoteExitError>()) << err.message();
  EXPECT_EQ(err.message(), "remote exit code 3");
  EXPECT_EQ(errorscmd::ExitCodeFor(
                errorscmd::NewExplicitExit(err.As<services::RemoteExitError>()->RemoteExitCode())),
            3);
  EXPECT_TRUE(pty.ModeRestored());
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(notes_.str(),
            "[process started, if you don't see a command prompt, try pressing enter]\r\n"
            "[exit code 3]\r\n");
}

TEST_F(RunFixture, ATerminalWithOutputElsewhereSendsNoSize) {
  Pty pty(80, 24);
  auto in = std::make_unique<services::testing::FdReader>(pty.slave());
  opts_.cmdArgs = {};
  opts_.Streams = {.In = in.get(), .Out = &out_, .ErrOut = &err_, .InFd = pty.slave(), .OutFd = -1};
  Start();
  Expect(
      R"(control {"options":{"args":null,"raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
  Do("closectl");
  EXPECT_FALSE(Wait());
  EXPECT_TRUE(pty.ModeRestored());
  for (const auto& l : peer_->lines()) EXPECT_EQ(l.find("RESIZE"), std::string::npos) << l;
}

TEST_F(RunFixture, ExitStatusesGiveTheirNotes) {
  struct Case {
    std::string status;
    std::string notes;
    int64_t code;  // -1: a clean end
    // The run ends only with the control stream; otherwise it ends by
    // itself, and a close of the stream sent after it would find no session.
    bool awaits_close;
  };
  const Case cases[] = {
      {R"({"exit":{"attached":true}})", "", -1, true},
      {R"({"exit":{}})", "[stdin ignored, process completed too fast]\n", -1, true},
      {R"({"exit":{"code":2}})", "[stdin ignored, process completed too fast | exit code 2]\n", 2,
       false},
      {R"({"exit":{"attached":true,"code":7}})", "[exit code 7]\n", 7, false},
      {R"({"started":true,"exit":{"attached":true,"code":256}})", "[exit code 256]\n", 256, false},
      // Text that is no status ends the run as the end of the stream would.
      {R"({"started":true} not json)",
       "[process started, if you don't see a command prompt, try pressing enter]\n", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    if (!peer_) peer_ = StartPeer();
    setenv("CORVALEN_SERVER_URL", ("http://127.0.0.1:" + std::to_string(peer_->port())).c_str(), 1);
    notes_.clear();
    FileConsole("");
    Start();
    Expect("accept 5");
    Do("closeout");
    Do("status " + c.status);
    if (c.awaits_close) Do("closectl");
    auto err = Wait();
    EXPECT_EQ(notes_.str(), c.notes);
    if (c.code < 0) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err.Is<services::RemoteExitError>()) << err.message();
      EXPECT_EQ(err.As<services::RemoteExitError>()->ExitCode, c.code);
      // 256 would end the process with 0: it ends with 1 instead.
      EXPECT_EQ(errorscmd::ExitCodeFor(errorscmd::NewExplicitExit(c.code)),
                c.code == 256 ? 1 : c.code);
    }
    close(file_fd_);
    file_fd_ = -1;
    peer_.reset();
  }
}

TEST_F(RunFixture, HowTheConnectionEndsDecidesSuccess) {
  struct Case {
    std::string how;
    bool fails;
  };
  const Case cases[] = {
      {"closectl", false},
      {"wsclose", false},
      {"drop", true},
      {"mute", true},  // the keep-alive goes unanswered
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    if (!peer_) peer_ = StartPeer();
    setenv("CORVALEN_SERVER_URL", ("http://127.0.0.1:" + std::to_string(peer_->port())).c_str(), 1);
    opts_.Mux.keepalive_interval = 100ms;
    opts_.Mux.connection_write_timeout = 300ms;
    FileConsole("");
    Start();
    // Once the run is under way: an end during the start fails the start.
    Expect(kPlainOptions);
    Send(c.how);
    auto err = Wait();
    EXPECT_EQ(static_cast<bool>(err), c.fails) << err.message() << log_.str();
    if (c.fails) {
      EXPECT_NE(err.message().find("connection to the remote command lost"), std::string::npos)
          << log_.str();
    }
    close(file_fd_);
    file_fd_ = -1;
    peer_.reset();
  }
}

TEST_F(RunFixture, MoreThanAWindowOfOutputFlowsThrough) {
  FileConsole("");
  Start();
  Expect("accept 5");
  constexpr size_t kBig = 3 << 20;
  Do("out " + std::to_string(kBig));
  Do("closeout");
  Do("status {\"exit\":{\"attached\":true}}");
  Do("closectl");
  EXPECT_FALSE(Wait());
  EXPECT_EQ(out_.total(), kBig);
}

}  // namespace
