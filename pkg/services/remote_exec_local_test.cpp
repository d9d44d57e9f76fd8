// The remote command runner end to end against the local platform's run
// endpoint: real programs on this machine, through the front of the API's
// address, the yamux server side and a pseudo-terminal where asked.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <future>

#include "pkg/services/remote_exec.h"
#include "pkg/services/run_test_support.h"
#include "tests/fake/standalone.h"
#include "tests/support/api_client.h"

namespace {

using namespace std::chrono_literals;
using services::testing::CountingWriter;
using services::testing::FdWriter;
using services::testing::Pty;

// Drives StreamOptions::run over a real connection and checks what a user would notice: output,
// error output, notes and the returned error. The fixture fills opts_ with what the tests share; a
// test then sets the streams, through FromFile for input that is no terminal or from a Pty, and
// the command, and starts the run. The fixture's writers are compared once the run has returned,
// when its tasks are joined. The terminal tests also compare the control messages recorded on the
// server side.
constexpr char kToken[] = "local-run-token";

class LocalRunTest : public ::testing::Test {
 protected:
  LocalRunTest() {
    local_.identity().AcceptToken(kToken, fake::StandalonePlatform::kEmail);
    // The default answer lets runs through; the refusal test replaces it with a 404.
    local_.api().Answer("runServiceCommand", fake::Reply::Text(200, "ready"));
    opts_.Token = kToken;
    opts_.logger = std::make_shared<logging::Structured>(log_, logging::Level::kDebug, "services");
    opts_.stackID = "stack-1";
    opts_.serviceID = "svc-1";
    // The run's websocket goes to the local platform's API address.
    opts_.Dial = services::RawWSDialer(ostrelcommons::Api(
        nullptr, nullptr,
        [url = local_.Env().at("TOLV_TESTING_SERVER_URL")] { return testsupport::ServerAt(url); }));
    opts_.Notes = &notes_;
    // At 20 ms per reading, the 300 ms pause in the terminal test spans about fifteen readings of
    // the size.
    opts_.SizeInterval = 20ms;
  }
  ~LocalRunTest() override {
    if (fd_ >= 0) close(fd_);
  }

  // Makes text the input of the next run. A regular file is no terminal, so SetupTTY turns TTY
  // off, and the file's end half-closes the standard stream. The fixture owns fd_; a test that
  // calls this again closes the old one first.
  void FromFile(const std::string& text) {
    char name[] = "/tmp/remote_exec_local_test_XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    // The open descriptor keeps the file readable without its name, so nothing stays in /tmp even
    // if Run aborts.
    unlink(name);
    ASSERT_EQ(write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Writing left the offset at the end; without the rewind the run would read an empty input.
    lseek(fd_, 0, SEEK_SET);
    file_ = std::make_unique<services::testing::FdReader>(fd_);
    in_ = std::make_unique<services::StdinReader>(nullptr, *file_, fd_);
    opts_.Streams = {.In = in_.get(), .Out = &out_, .ErrOut = &err_, .InFd = fd_, .OutFd = -1};
  }

  // The run gets its own thread so that a hang can be noticed. On a timeout the process aborts
  // instead of returning, because the destructor of a std::async future would itself wait for the
  // stuck run.
  errors::Error Run() {
    auto f = std::async(std::launch::async, [this] { return opts_.run(context::Background()); });
    if (f.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "the run did not end";
      std::abort();
    }
    return f.get();
  }

  fake::StandalonePlatform local_;
  iostreams::TestIOStreams ios_;
  io::StringWriter log_, notes_, err_;
  CountingWriter out_;
  services::StreamOptions opts_;
  int fd_ = -1;
  std::unique_ptr<io::Reader> file_;
  // Holds a reference to *file_, so it is declared after it and destroyed first.
  std::unique_ptr<services::StdinReader> in_;
};

TEST_F(LocalRunTest, ProgramsRunWithTheirOutputErrorsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string out, err, notes;
    int64_t code;
  };
  // In the third row the shell reads its script from the input: read meets the end of the file, x
  // stays empty and the last line prints "got " alone.
  const Case cases[] = {
      {{"echo", "hi"}, "", "hi\n", "", "", 0},
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, "", "out\n", "err\n", "[exit code 3]\n", 3},
      // sh < script: the end of the file ends the shell.
      {{"sh"}, "echo from script\nread x; echo \"got $x\"\n", "from script\ngot \n", "", "", 0},
      {{"sh", "-c", "cat; exit 0"}, "typed\n", "typed\n", "", "", 0},
  };
  // SetupTTY writes this before the dial, so it precedes the program's own error output in each
  // row.
  const std::string no_tty =
      "unable to use a TTY - input is not a terminal or the right kind of file\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 2 ? c.args[2] : ""));
    out_.clear();
    err_.clear();
    notes_.clear();
    if (fd_ >= 0) close(fd_);
    FromFile(c.input);
    // The previous row's run cleared TTY; left so, the next row would lack the note expected in
    // err_.
    opts_.TTY = true;
    opts_.cmdArgs = c.args;
    auto err = Run();
    EXPECT_EQ(out_.kept(), c.out);
    EXPECT_EQ(err_.str(), no_tty + c.err);
    EXPECT_EQ(notes_.str(), c.notes);
    if (c.code == 0) {
      EXPECT_FALSE(err) << err.message();
    } else {
      ASSERT_TRUE(err.Is<services::RemoteExitError>()) << err.message();
      EXPECT_EQ(err.As<services::RemoteExitError>()->ExitCode, c.code);
    }
  }
}

// 3,000,000 bytes are more than eleven times the 256 KiB stream window of MuxConfig, so the output
// arrives whole only if the window is reopened as the stdout pump reads.
TEST_F(LocalRunTest, MegabytesOfOutputFlow) {
  FromFile("");
  opts_.cmdArgs = {"head", "-c", "3000000", "/dev/zero"};
  EXPECT_FALSE(Run());
  EXPECT_EQ(out_.total(), 3000000u);
}

// The handshake fails before any stream is opened, and remoteExec returns the dialer's error
// unwrapped, which keeps its type and status code.
TEST_F(LocalRunTest, AServiceThePlatformRefusesIsAnError) {
  local_.api().Answer("runServiceCommand", fake::Reply::Text(404, "service svc-1 not found"));
  FromFile("");
  opts_.cmdArgs = {"true"};
  auto err = Run();
  ASSERT_TRUE(err.Is<ws::BadHandshakeError>()) << err.message();
  EXPECT_EQ(err.As<ws::BadHandshakeError>()->status_code(), 404);
}

TEST_F(LocalRunTest, ATerminalRunsUnderARemoteTerminalOfItsSize) {
  // Width comes first here but stty prints rows first, so 120 by 40 shows as "40 120".
  Pty pty(120, 40);
  FdWriter to_pty(pty.slave());
  auto in = std::make_unique<services::testing::FdReader>(pty.slave());
  opts_.Streams = {
      .In = in.get(), .Out = &to_pty, .ErrOut = &err_, .InFd = pty.slave(), .OutFd = pty.slave()};
  opts_.cmdArgs = {"sh", "-c", "stty size; read x; stty size; echo \"[$x]\"; exit 4"};
  auto f = std::async(std::launch::async, [this] { return opts_.run(context::Background()); });
  // The first stty must have run before the resize, or it could print the new size.
  ASSERT_TRUE(pty.WaitSeen("40 120")) << pty.Seen();
  pty.Resize(100, 30);
  // The new size reaches the remote terminal before the line does.
  std::this_thread::sleep_for(300ms);
  // On a raw console Enter travels as a bare carriage return; the remote terminal turns it into
  // the line end read waits for.
  pty.Type("abc\r");
  ASSERT_TRUE(pty.WaitSeen("30 100"));
  ASSERT_TRUE(pty.WaitSeen("[abc]"));
  ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
  auto err = f.get();
  ASSERT_TRUE(err.Is<services::RemoteExitError>()) << err.message();
  EXPECT_EQ(err.As<services::RemoteExitError>()->ExitCode, 4);
  EXPECT_EQ(notes_.str(),
            "[process started, if you don't see a command prompt, try pressing enter]\r\n"
            "[exit code 4]\r\n");
  EXPECT_TRUE(pty.ModeRestored());
  // The options and both sizes, byte for byte.
  EXPECT_EQ(local_.RunControls().at(0),
            std::string(R"({"options":{"args":["sh","-c",)") +
                R"("stty size; read x; stty size; echo \"[$x]\"; exit 4"],)"
                R"("raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})"
                R"({"resize":{"height":40,"width":120},"type":"RESIZE"})"
                R"({"resize":{"height":30,"width":100},"type":"RESIZE"})");
}

// Input is a terminal, so the run is raw, but OutFd is -1 and run makes no size monitor: no resize
// message follows the options.
TEST_F(LocalRunTest, ATerminalWithOutputElsewhereSendsNoSize) {
  Pty pty(120, 40);
  auto in = std::make_unique<services::testing::FdReader>(pty.slave());
  opts_.Streams = {.In = in.get(), .Out = &out_, .ErrOut = &err_, .InFd = pty.slave(), .OutFd = -1};
  opts_.cmdArgs = {"stty", "size"};
  EXPECT_FALSE(Run());
  // The remote terminal keeps the platform's size.
  EXPECT_EQ(out_.kept(), "24 80\r\n");
  // Empty for two reasons: a terminal input brings no TTY note, and a raw run drops ErrOut, which
  // is also why the options below lack stdErr.
  EXPECT_EQ(err_.str(), "");
  // The notes go to the file with its own line ends.
  EXPECT_EQ(notes_.str(),
            "[process started, if you don't see a command prompt, try pressing enter]\n");
  EXPECT_TRUE(pty.ModeRestored());
  EXPECT_EQ(
      local_.RunControls().at(0),
      R"({"options":{"args":["stty","size"],"raw":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
}

}  // namespace
