// protoc as the independent party: payloads that protoc encodes from text
// decode here to the values the text names, and what is encoded here
// decodes in protoc to the text that String gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "msgproto/msgprotogen/api.h"
#include "tests/support/files.h"

namespace msgproto::msgprotogen {
namespace {

namespace fs = std::filesystem;

class ProtocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() /
           ("msgprotogen_test_" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void WriteFile(const fs::path& p, std::string_view data) {
    std::ofstream f(p, std::ios::binary);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }

  // Runs protoc --encode or --decode for type over input; fails the test
  // when protoc does.
  std::string Protoc(std::string_view mode, std::string_view type, std::string_view input) {
    WriteFile(dir_ / "in", input);
    std::string cmd = "'" TOLV_PROTOC "' -I '" TOLV_PROTO_DIR "' --" + std::string(mode) + "=" +
                      std::string(type) + " api.proto < '" + (dir_ / "in").string() + "' > '" +
                      (dir_ / "out").string() + "' 2> '" + (dir_ / "err").string() + "'";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << mode << " " << type << ": " << testsupport::ReadFile(dir_ / "err");
    return testsupport::ReadFile(dir_ / "out");
  }

  // The message protoc encodes from text, after checking both directions:
  // the same bytes come out of Marshal, and protoc reads them back as the
  // text String prints.
  template <class T>
  T FromProtoc(std::string_view text) {
    std::string type(T::kInfo.full_name);
    std::string wire = Protoc("encode", type, text);
    T m;
    auto err = m.Unmarshal(wire);
    EXPECT_FALSE(err) << type << ": " << err.message();
    EXPECT_EQ(m.Marshal(), wire) << type;
    EXPECT_EQ(Protoc("decode", type, m.Marshal()), m.String()) << type;
    return m;
  }

  fs::path dir_;
};

TEST_F(ProtocTest, AliveStreamMessages) {
  auto keep = FromProtoc<AliveStreamMessage>("type: KeepAlive");
  EXPECT_EQ(keep.GetType(), AliveStreamMessage_KeepAlive);
  EXPECT_EQ(keep.GetChunk(), "");

  auto data = FromProtoc<AliveStreamMessage>(R"(chunk: "{\"log\":\"a\\nb\"}\000\377")");
  EXPECT_EQ(data.GetType(), AliveStreamMessage_Chunk);
  EXPECT_EQ(data.GetChunk(), std::string("{\"log\":\"a\\nb\"}\0\xff", 16));

  auto odd = FromProtoc<AliveStreamMessage>("version: 7 type: 2 chunk: \"x\"");
  EXPECT_EQ(odd.GetVersion().Number(), 7);
  EXPECT_EQ(odd.GetType().Number(), 2);
  EXPECT_EQ(odd.String(), "version: 7\ntype: 2\nchunk: \"x\"\n");

  auto negative = FromProtoc<AliveStreamMessage>("type: -1");
  EXPECT_EQ(negative.GetType().Number(), -1);
}

TEST_F(ProtocTest, EnvironmentEventWithEverything) {
  auto ev = FromProtoc<EnvironmentEvent>(R"(
    rack { identifier: "r1" name: "main" }
    formation { identifier: "f" }
    node { name: "n" }
    environment { identifier: "e" }
    stack { identifier: "s" name: "app" }
    service { identifier: "sv" name: "web" definitionChecksum: "c0ffee" }
    instance { name: "i-1" }
    deployment { identifier: "d" }
    logLine { time { seconds: 1614834367 nanos: 89000000 } stream: Stdout logtag: "t" line: "h\303\251\n" }
    source: SourceDeployment
    instanceEventType: InstanceLog
    builderEventType: BuilderFailed
    platformEventType: PlatformDeploymentStatusChanged
    deploymentEventType: DeploymentFinishing)");
  EXPECT_EQ(ev.GetRack().GetName(), "main");
  EXPECT_EQ(ev.GetService().GetDefinitionChecksum(), "c0ffee");
  EXPECT_EQ(ev.GetLogLine().GetTime().GetSeconds(), 1614834367);
  EXPECT_EQ(ev.GetLogLine().GetTime().GetNanos(), 89000000);
  EXPECT_EQ(ev.GetLogLine().GetStream(), LogLine_Stdout);
  EXPECT_EQ(ev.GetLogLine().GetLine(), "h\xc3\xa9\n");
  EXPECT_EQ(ev.GetSource(), EnvironmentEvent_SourceDeployment);
  EXPECT_EQ(ev.GetBuilderEventType(), EnvironmentEvent_BuilderFailed);
  EXPECT_EQ(ev.GetDeploymentEventType(), EnvironmentEvent_DeploymentFinishing);
  // Values at their default are not on the wire: absent, as protoc sees it.
  EXPECT_EQ(ev.String().find("instanceEventType"), std::string::npos);
}

TEST_F(ProtocTest, OtherMessages) {
  auto batch = FromProtoc<EnvironmentEventBatch>(
      R"(events { stack { name: "a" } } events { } events { source: SourceBuilder })");
  ASSERT_EQ(batch.GetEvents().size(), 3u);
  EXPECT_EQ(batch.GetEvents()[0].GetStack().GetName(), "a");
  EXPECT_EQ(batch.GetEvents()[1], EnvironmentEvent());
  EXPECT_EQ(batch.GetEvents()[2].GetSource(), EnvironmentEvent_SourceBuilder);

  auto req = FromProtoc<DeploymentStreamRequest>(
      R"(beginTime { seconds: -62135596800 nanos: -1 } exportURL: "https://x.example/a?b=c")");
  EXPECT_EQ(req.GetBeginTime().GetSeconds(), -62135596800);
  EXPECT_EQ(req.GetBeginTime().GetNanos(), -1);
  EXPECT_EQ(req.GetExportURL(), "https://x.example/a?b=c");

  auto resp = FromProtoc<DeploymentStreamResponse>("lineCount: -9223372036854775808");
  EXPECT_EQ(resp.GetLineCount(), INT64_MIN);

  auto empty = FromProtoc<LogLine>("time { }");
  EXPECT_TRUE(empty.Time.has_value());
  EXPECT_EQ(empty.String(), "time {\n}\n");
}

TEST_F(ProtocTest, WhatWeEncodeProtocReadsAsOurText) {
  EnvironmentEvent ev;
  ev.Rack.emplace().Identifier = "quote\" back\\slash tab\t";
  ev.Stack.emplace().Name = std::string("nul\0byte", 8);
  ev.Environment.emplace();
  ev.LogLine.emplace().Time.emplace().Nanos = 999999999;
  ev.LogLine->Line = "\xe2\x82\xac";
  ev.Source = EnvironmentEvent_Source(42);
  ev.BuilderEventType = EnvironmentEvent_BuilderSuccess;
  std::string text = Protoc("decode", "pellixmsg.EnvironmentEvent", ev.Marshal());
  EXPECT_EQ(text, ev.String());
  EXPECT_NE(text.find("source: 42\n"), std::string::npos) << text;

  AliveStreamMessage m;
  m.Type = AliveStreamMessage_KeepAlive;
  m.Chunk = std::string("\x00\x01\x7f\x80\xff", 5);
  EXPECT_EQ(Protoc("decode", "pellixmsg.AliveStreamMessage", m.Marshal()), m.String());
}

}  // namespace
}  // namespace msgproto::msgprotogen
