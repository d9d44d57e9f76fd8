// The runner's decisions without a console or a network: SetupTTY's cases,
// and whole runs against our own yamux server side over an in-memory
// websocket, on every platform.
#include "pkg/services/remote_exec.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "ostrel/models/services.h"
#include "pkg/services/status_reader.h"
#include "platform/json/decoder.h"
#include "platform/yamux/pipe.h"

namespace {

using namespace std::chrono_literals;

TEST(SetupTTYTest, WithoutAConsoleNothingGoesRaw) {
  struct Case {
    bool attach, tty;
    bool in_kept, tty_after;
    std::string warning;
  };
  const Case cases[] = {
      {false, true, false, false, ""},
      {true, false, true, false, ""},
      {true, true, true, false,
       "unable to use a TTY - input is not a terminal or the right kind of file\n"},
  };
  for (const auto& c : cases) {
    io::StringReader in("");
    io::StringWriter out, err;
    services::StreamOptions o;
    o.Streams = {.In = &in, .Out = &out, .ErrOut = &err, .InFd = -1, .OutFd = -1};
    o.Stdin = c.attach;
    o.TTY = c.tty;
    auto d = o.SetupTTY();
    EXPECT_FALSE(d.Raw);
    EXPECT_EQ(d.In != nullptr, c.in_kept);
    EXPECT_EQ(o.Streams.In != nullptr, c.in_kept);
    EXPECT_EQ(d.Out, &out);
    EXPECT_EQ(o.TTY, c.tty_after);
    EXPECT_EQ(err.str(), c.warning);
  }
}

TEST(RemoteExitErrorTest, Text) {
  services::RemoteExitError e(7);
  EXPECT_EQ(e.Text(), "remote exit code 7");
  EXPECT_EQ(e.RemoteExitCode(), 7);
}

// A websocket in memory: each message one write on a pipe end, framed
// with its length, so the peer's byte stream sees the messages back to back.
class PipeWs : public ws::Conn {
 public:
  explicit PipeWs(std::shared_ptr<yamux::PipeEnd> end) : end_(std::move(end)) {}
  errors::Error WriteMessage(ws::MessageType, std::string_view data) override {
    return end_->Write(data);
  }
  errors::Result<ws::Message> ReadMessage() override {
    char buf[4096];
    auto n = end_->Read(buf, sizeof buf);
    if (!n.ok()) return errors::Error::Make<ws::CloseError>(1006, "unexpected EOF");
    return ws::Message{ws::MessageType::kBinary, std::string(buf, *n)};
  }
  errors::Error Close() override { return end_->Close(); }

 private:
  std::shared_ptr<yamux::PipeEnd> end_;
};

// A run of the runner against the server side of a session in this
// process, up to the three streams it opens.
struct InMemoryRun {
  explicit InMemoryRun(io::Reader& in,
                       const std::function<void(services::StreamOptions&)>& adjust = nullptr)
      : in(in) {
    auto [client, server_end] = yamux::Pipe();
    o.Streams = {.In = &in, .Out = &out, .ErrOut = &err, .InFd = -1, .OutFd = -1};
    o.Token = "t";
    o.logger = std::make_shared<logging::Structured>(log, logging::Level::kDebug, "services");
    o.stackID = "s";
    o.serviceID = "v";
    o.cmdArgs = {"prog", "a b"};
    o.Notes = &notes;
    if (adjust) adjust(o);
    o.Dial = [this, c = client](const context::Context&, const std::string& path,
                                const std::string&) {
      dialed = path;
      ws::DialResult r;
      r.conn = std::make_shared<PipeWs>(c);
      ws::HandshakeResponse switched;
      switched.status_code = 101;
      r.response = switched;
      return r;
    };
    run = std::async(std::launch::async, [this] { return o.run(context::Background()); });
    yamux::Config cfg;
    cfg.enable_keepalive = false;
    auto started = yamux::Session::Server(server_end, cfg);
    if (!started.ok()) return;
    server = std::move(*started);
    auto [ctx, cancel] = context::WithTimeout(context::Background(), 10s);
    for (auto& x : s) {
      auto a = server->Accept(ctx);
      if (!a.ok()) break;
      x = *a;
    }
    cancel();
  }
  bool Opened() const { return s[2] != nullptr; }

  io::Reader& in;
  io::StringWriter out, err, notes, log;
  services::StreamOptions o;
  std::string dialed;
  std::future<errors::Error> run;
  std::unique_ptr<yamux::Session> server;
  std::shared_ptr<yamux::Stream> s[3];
};

TEST(RemoteExecTest, AWholeRunAgainstOurServerSide) {
  io::StringReader in("input");
  InMemoryRun r(in);
  ASSERT_TRUE(r.Opened());
  auto& s = r.s;
  auto& run = r.run;
  EXPECT_EQ(s[0]->ID(), 1u);
  EXPECT_EQ(s[1]->ID(), 3u);
  EXPECT_EQ(s[2]->ID(), 5u);
  json::Decoder control(*s[0]);
  auto options = control.Next();
  ASSERT_TRUE(options.ok());
  EXPECT_EQ(
      json::Write(*options),
      R"({"options":{"args":["prog","a b"],"stdErr":true,"stdIn":true,"stdOut":true},"type":"OPTIONS"})");
  // The input arrives whole and ends with a half-close.
  auto input = io::ReadAll(*s[1]);
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(*input, "input");
  ASSERT_FALSE(s[1]->Write("out"));
  ASSERT_FALSE(s[2]->Write("err"));
  ASSERT_FALSE(s[1]->CloseWrite());
  ASSERT_FALSE(s[2]->CloseWrite());
  ASSERT_FALSE(s[0]->Write(R"({"started":true} {"exit":{"code":9}})"));
  ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
  auto e = run.get();
  ASSERT_TRUE(e.Is<services::RemoteExitError>()) << e.message();
  EXPECT_EQ(e.As<services::RemoteExitError>()->ExitCode, 9);
  EXPECT_EQ(r.dialed, "/stacks/s/services/v/run");
  EXPECT_EQ(r.out.str(), "out");
  EXPECT_EQ(r.err.str(),
            "unable to use a TTY - input is not a terminal or the right kind of file\nerr");
  EXPECT_EQ(r.notes.str(),
            "[process started, if you don't see a command prompt, try pressing enter]\n"
            "[stdin ignored, process completed too fast | exit code 9]\n");
}

// Ids from the server stay one path segment each: a dot segment or a
// separator in one never moves the run's request to another resource.
TEST(RemoteExecTest, TheIdsStayOnePathSegmentEach) {
  io::StringReader in("");
  InMemoryRun r(in, [](services::StreamOptions& o) {
    o.stackID = "..";
    o.serviceID = "../x?y";
  });
  ASSERT_TRUE(r.Opened());
  ASSERT_FALSE(r.s[0]->Write(R"({"exit":{"attached":true}})"));
  ASSERT_FALSE(r.s[0]->CloseWrite());
  ASSERT_EQ(r.run.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(r.run.get());
  EXPECT_EQ(r.dialed, "/stacks/%2E%2E/services/..%2Fx%3Fy/run");
}

// A status over the bound is refused: the run fails rather than ending
// as if the remote command had finished.
TEST(RemoteExecTest, AStatusOverItsBoundFailsTheRun) {
  io::StringReader in("");
  InMemoryRun r(in);
  ASSERT_TRUE(r.Opened());
  json::Decoder control(*r.s[0]);
  ASSERT_TRUE(control.Next().ok());  // the options
  const std::string huge =
      R"({"started":true,"pad":")" + std::string(services::kMaxStatusBytes, 'x') + R"("})";
  ASSERT_FALSE(r.s[0]->Write(huge));
  ASSERT_EQ(r.run.wait_for(10s), std::future_status::ready);
  auto e = r.run.get();
  ASSERT_TRUE(e);
  EXPECT_EQ(e.message(),
            "refusing the remote command's status: json: value larger than 65536 bytes");
  EXPECT_EQ(r.notes.str(), "");
}

}  // namespace
