// The local platform's log streams read raw off loopback: the frames and
// their messages (checked once by protoc against the schema), the lines a
// stream picks by environment, deployment and start, lines that come while
// it is open, keep-alives while it is silent, and its end on request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "msgproto/msgprotogen/api.h"
#include "platform/http/http.h"
#include "streams/decoder.h"
#include "tests/fake/state/state.h"
#include "tests/support/files.h"

namespace {

using fake::Seeded;
using ::testing::ElementsAre;
using Clock = std::chrono::system_clock;

// 2027-01-15T08:00:00Z.
const Clock::time_point kNoon = Clock::time_point(std::chrono::seconds(1'800'000'000));
constexpr char kStart[] = "2027-01-15T08%3A00%3A00.000Z";

class LogStreamTest : public ::testing::Test {
 protected:
  LogStreamTest() : state_(Options()) {
    api_.SetDefault([this](const fake::APICall& c) { return state_.Handle(c); });
  }
  static fake::StateOptions Options() {
    fake::StateOptions o;
    o.clock = [] { return kNoon; };
    o.log_keep_alive = std::chrono::milliseconds(20);
    return o;
  }

  fake::LogLine Line(std::string log, Clock::duration after = std::chrono::seconds(1),
                     std::string deployment = "") {
    return {.environment_id = Seeded::kEnvironmentID,
            .deployment_id = std::move(deployment),
            .stack = "app",
            .service = "web",
            .rack = "local-rack",
            .container = "web-1",
            .log = std::move(log),
            .at = kNoon + after};
  }

  struct Read {
    int status = 0;
    std::vector<std::string> payloads;  // every frame's, keep-alives too
    std::string raw;
  };
  // The whole stream of the environment's logs, asked for as the client
  // does (behind "//").
  Read Get(const std::string& query, const std::string& environment = Seeded::kEnvironmentID) {
    http::Request req;
    req.url = api_.URL() + "//environments/" + environment + "/logs?" + query;
    auto resp = http::DefaultClient().Do(context::Background(), req);
    EXPECT_TRUE(resp.ok()) << resp.error().message();
    Read out;
    if (!resp.ok()) return out;
    out.status = resp->status_code;
    auto body = http::ReadBody(*resp);
    EXPECT_TRUE(body.ok());
    out.raw = body.ok() ? *body : "";
    if (out.status != 200) return out;  // a refusal's JSON
    io::StringReader in(out.raw);
    streams::Decoder frames(in);
    for (;;) {
      auto p = frames.Read();
      if (!p.ok()) {
        EXPECT_TRUE(io::IsEof(p.error())) << p.error().message();
        break;
      }
      out.payloads.push_back(*p);
    }
    return out;
  }
  // The chunks of a stream's payloads, keep-alives left out.
  static std::vector<std::string> Chunks(const Read& r) {
    std::vector<std::string> out;
    for (const auto& p : r.payloads) {
      msgproto::msgprotogen::AliveStreamMessage m;
      EXPECT_FALSE(m.Unmarshal(p));
      if (m.Type != msgproto::msgprotogen::AliveStreamMessage_KeepAlive) out.push_back(m.Chunk);
    }
    return out;
  }
  static std::string Record(const std::string& log, const std::string& rack = "local-rack",
                            const std::string& service = "web") {
    std::string container = service.empty() ? "" : service + "-1";
    return R"({"container":")" + container + R"(","datacenterName":")" + rack + R"(","log":")" +
           log + R"(","service":")" + service + R"(","stack":"app","stream":"stdout"})";
  }

  fake::PlatformState state_;
  fake::APIServer api_;
};

TEST_F(LogStreamTest, PicksTheEnvironmentsLinesFromTheStartAndOfTheDeploymentWhenAsked) {
  state_.AppendLog(Line("before the start", -std::chrono::seconds(1)));
  state_.AppendLog(Line("at the start", std::chrono::seconds(0)));
  state_.AppendLog(Line("built", std::chrono::seconds(2), "d-1"));
  auto other = Line("elsewhere");
  other.environment_id = "another";
  state_.AppendLog(other);
  state_.AppendLog(Line("built again", std::chrono::seconds(3), "d-2"));
  state_.AppendLog(Line("running"));
  state_.EndLogStreams();

  auto all = Get(std::string("startAt=") + kStart);
  EXPECT_EQ(all.status, 200);
  EXPECT_THAT(Chunks(all), ElementsAre(Record("at the start"), Record("built"),
                                       Record("built again"), Record("running")));
  auto one = Get(std::string("deploymentID=d-1&startAt=") + kStart);
  EXPECT_THAT(Chunks(one), ElementsAre(Record("built")));
  // The first frame is a keep-alive, sent before any line.
  ASSERT_FALSE(one.payloads.empty());
  EXPECT_EQ(one.payloads[0], std::string("\x10\x01", 2));

  EXPECT_EQ(Get("startAt=2027-01-15T08%3A00%3A00Z").status, 400);
  EXPECT_EQ(Get("startAt=2027-01-15T09%3A00%3A00.000%2B01%3A00").status, 400);
  EXPECT_EQ(Get(std::string("startAt=") + kStart, "nowhere").status, 404);
}

TEST_F(LogStreamTest, AnOpenStreamDeliversNewLinesAndKeepsAliveUntilEnded) {
  auto read = std::async(std::launch::async, [&] { return Get(std::string("startAt=") + kStart); });
  ASSERT_TRUE(api_.server().WaitForRequests(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // silent a while
  state_.AppendLog(Line("live"));
  // Services write their lines with their stack, rack and container.
  fake::APICall stack;
  stack.operation = "createStack";
  stack.path_params = {{"environmentId", Seeded::kEnvironmentID}, {"id", "s-1"}};
  stack.request.body = R"({"name":"app"})";
  ASSERT_EQ(state_.Handle(stack).status, 201);
  fake::APICall service;
  service.operation = "createService";
  service.path_params = {{"stackId", "s-1"}, {"id", "v-1"}};
  service.request.body = R"({"name":"web","command":["serve"]})";
  ASSERT_EQ(state_.Handle(service).status, 201);
  EXPECT_TRUE(state_.AppendServiceLog("s-1", "web", "listening"));
  EXPECT_FALSE(state_.AppendServiceLog("s-1", "worker", "nobody"));
  state_.EndLogStreams();
  ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto got = read.get();
  EXPECT_THAT(Chunks(got), ElementsAre(Record("live"), Record("listening")));
  // A keep-alive before the first line, and more while the stream was silent.
  EXPECT_GE(got.payloads.size(), 4u);
}

// protoc reads every frame's payload as the schema's AliveStreamMessage.
TEST_F(LogStreamTest, FramesHoldTheSchemasMessage) {
  state_.AppendLog(Line("checked"));
  state_.EndLogStreams();
  auto got = Get(std::string("startAt=") + kStart);
  ASSERT_EQ(got.payloads.size(), 2u);
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("fake_logs_test_" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> decoded;
  for (const auto& p : got.payloads) {
    std::ofstream(dir / "in", std::ios::binary).write(p.data(), static_cast<long>(p.size()));
    std::string cmd = "'" TOLV_PROTOC "' -I '" TOLV_PROTO_DIR
                      "' --decode=pellixmsg.AliveStreamMessage api.proto < '" +
                      (dir / "in").string() + "' > '" + (dir / "out").string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << testsupport::ReadFile(dir / "out");
    decoded.push_back(testsupport::ReadFile(dir / "out"));
  }
  std::filesystem::remove_all(dir);
  EXPECT_EQ(decoded[0], "type: KeepAlive\n");
  EXPECT_EQ(decoded[1], "chunk: \"" +
                            std::string(R"({\"container\":\"web-1\",\"datacenterName\":)"
                                        R"(\"local-rack\",\"log\":\"checked\",\"service\":)"
                                        R"(\"web\",\"stack\":\"app\",\"stream\":\"stdout\"})") +
                            "\"\n");
  // Frames are the length, ";" and the payload, back to back.
  EXPECT_EQ(got.raw.substr(0, 4), std::string("2;\x10\x01", 4));
}

}  // namespace
