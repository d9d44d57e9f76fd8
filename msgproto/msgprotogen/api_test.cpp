#include "msgproto/msgprotogen/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>
#include <vector>

namespace msgproto::msgprotogen {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string Gunzip(std::string_view gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

TEST(AliveStreamMessage, EmptyEncodingIsAllDefaults) {
  AliveStreamMessage m;
  m.Type = AliveStreamMessage_KeepAlive;
  m.Chunk = "left over";
  ASSERT_FALSE(m.Unmarshal(""));
  EXPECT_EQ(m.GetVersion(), AliveStreamMessage_V1);
  EXPECT_EQ(m.GetType(), AliveStreamMessage_Chunk);
  EXPECT_EQ(m.GetChunk(), "");
  EXPECT_EQ(m.Marshal(), "");
  EXPECT_EQ(m.String(), "");
}

// Decoding of hand-made payloads: unknown fields of every wire type are
// skipped, a known number with the wrong wire type is treated as unknown,
// and enumeration numbers the schema does not list are kept.
TEST(AliveStreamMessage, DecodesAroundWhatItDoesNotKnow) {
  struct Case {
    std::string name;
    std::string payload;
    int32_t version, type;
    std::string chunk;
  };
  const std::string ten_byte_minus_one("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10);
  std::vector<Case> cases = {
      {"keep-alive", std::string("\x10\x01", 2), 0, 1, ""},
      {"chunk",
       std::string("\x1a\x03"
                   "abc",
                   5),
       0, 0, "abc"},
      {"type 2 kept", std::string("\x10\x02\x1a\x01x", 5), 0, 2, "x"},
      {"version 7 kept", std::string("\x08\x07\x1a\x01x", 5), 7, 0, "x"},
      {"negative type", "\x10" + ten_byte_minus_one, 0, -1, ""},
      {"unknown varint", std::string("\x20\x05\x1a\x01x", 5), 0, 0, "x"},
      {"unknown fixed64",
       std::string("\x29"
                   "12345678"
                   "\x1a\x01x",
                   12),
       0, 0, "x"},
      {"unknown fixed32",
       std::string("\x2d"
                   "1234"
                   "\x1a\x01x",
                   8),
       0, 0, "x"},
      {"unknown bytes", std::string("\x32\x02zz\x1a\x01x", 7), 0, 0, "x"},
      {"unknown group", std::string("\x3b\x40\x05\x3c\x1a\x01x", 7), 0, 0, "x"},
      {"reserved field number", std::string("\xc0\xa3\x09\x01\x1a\x01x", 7), 0, 0, "x"},
      {"chunk sent as varint", std::string("\x18\x05\x10\x01", 4), 0, 1, ""},
      {"last value wins",
       std::string("\x1a\x01"
                   "a\x1a\x01"
                   "b",
                   6),
       0, 0, "b"},
      {"bytes need not be UTF-8", std::string("\x1a\x02\xff\xfe", 4), 0, 0, "\xff\xfe"},
  };
  for (const auto& c : cases) {
    AliveStreamMessage m;
    auto err = m.Unmarshal(c.payload);
    ASSERT_FALSE(err) << c.name << ": " << err.message();
    EXPECT_EQ(m.GetVersion().Number(), c.version) << c.name;
    EXPECT_EQ(m.GetType().Number(), c.type) << c.name;
    EXPECT_EQ(m.GetChunk(), c.chunk) << c.name;
  }
}

TEST(AliveStreamMessage, RefusesMalformedEncodings) {
  struct Case {
    std::string name;
    std::string payload;
    std::string detail;
  };
  std::vector<Case> cases = {
      {"truncated varint", std::string("\x10\x80", 2), "truncated varint"},
      {"truncated tag", std::string("\x80", 1), "truncated varint"},
      {"eleven-byte varint", std::string("\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12),
       "longer than ten"},
      {"length past the end",
       std::string("\x1a\x05"
                   "ab",
                   4),
       "beyond the end"},
      {"field number 0", std::string("\x00\x01", 2), "invalid field number 0"},
      {"wire type 6", std::string("\x0e", 1), "invalid wire type 6"},
      {"wire type 7", std::string("\x0f", 1), "invalid wire type 7"},
      {"lone end of group", std::string("\x3c", 1), "end of group without its start"},
      {"unterminated group", std::string("\x3b\x40\x05", 3), "unterminated group"},
      {"mismatched group end", std::string("\x3b\x44", 2), "mismatched end of group"},
      {"truncated fixed32",
       std::string("\x2d"
                   "12",
                   3),
       "truncated fixed-width"},
  };
  for (const auto& c : cases) {
    AliveStreamMessage m;
    auto err = m.Unmarshal(c.payload);
    ASSERT_TRUE(err) << c.name;
    EXPECT_TRUE(err.Is<ParseError>()) << c.name;
    EXPECT_THAT(err.message(), HasSubstr("pellixmsg.AliveStreamMessage")) << c.name;
    EXPECT_THAT(err.message(), HasSubstr(c.detail)) << c.name;
  }
}

TEST(Messages, DeeplyNestedGroupsAreRefusedNotRecursedWithoutEnd) {
  std::string payload;
  for (int i = 0; i < 200; ++i) payload += "\x3b";  // start group 7
  AliveStreamMessage m;
  auto err = m.Unmarshal(payload);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("nested too deeply"));
}

TEST(Messages, StringFieldsMustBeUtf8) {
  Rack r;
  auto err = r.Unmarshal(std::string("\x12\x02\xc3\x28", 4));
  ASSERT_TRUE(err);
  EXPECT_THAT(err.message(), HasSubstr("name holds invalid UTF-8"));
  ASSERT_FALSE(r.Unmarshal("\x12\x02\xc3\xa9"));
  EXPECT_EQ(r.GetName(), "\xc3\xa9");
}

TEST(Enums, NamesNumbersAndTables) {
  EXPECT_EQ(AliveStreamMessage_Type(1).String(), "KeepAlive");
  EXPECT_EQ(AliveStreamMessage_Type(5).String(), "5");
  EXPECT_EQ(AliveStreamMessage_Type(-3).String(), "-3");
  EXPECT_EQ(EnvironmentEvent_BuilderFailed.String(), "BuilderFailed");
  EXPECT_EQ(LogLine_Stdout.Number(), 1);
  auto copy = LogLine_Stdout.Enum();
  EXPECT_EQ(copy, LogLine_Stdout);

  EXPECT_EQ(AliveStreamMessage_Type_name().at(1), "KeepAlive");
  EXPECT_EQ(AliveStreamMessage_Type_value().at("Chunk"), 0);
  EXPECT_EQ(EnvironmentEvent_Source_name().size(), 4u);
  EXPECT_EQ(EnvironmentEvent_DeploymentEventType_value().at("DeploymentEnd"), 2);
  // Filled once: the same table every time.
  EXPECT_EQ(&AliveStreamMessage_Type_name(), &AliveStreamMessage_Type_name());
}

TEST(Getters, AbsentMessagesReadAsDefaults) {
  const AliveStreamMessage* absent = nullptr;
  EXPECT_EQ(OrDefault(absent).GetChunk(), "");
  EXPECT_EQ(OrDefault(absent).GetType(), AliveStreamMessage_Chunk);

  EnvironmentEvent ev;
  EXPECT_FALSE(ev.LogLine.has_value());
  EXPECT_EQ(ev.GetLogLine().GetTime().GetSeconds(), 0);
  EXPECT_EQ(ev.GetLogLine().GetStream(), LogLine_Stderr);
  EXPECT_EQ(ev.GetRack().GetName(), "");
  EXPECT_TRUE(EnvironmentEventBatch().GetEvents().empty());
  EXPECT_EQ(DeploymentStreamResponse().GetLineCount(), 0);
}

TEST(Messages, BatchWritesEachEventUnderNumberOneInOrder) {
  EnvironmentEventBatch batch;
  for (const char* id : {"a", "b", "c"}) {
    auto& ev = batch.Events.emplace_back();
    ev.Stack.emplace().Identifier = id;
  }
  // events(1) { stack(5) { identifier(1) } }
  EXPECT_EQ(batch.Marshal(), std::string("\x0a\x05\x2a\x03\x0a\x01"
                                         "a"
                                         "\x0a\x05\x2a\x03\x0a\x01"
                                         "b"
                                         "\x0a\x05\x2a\x03\x0a\x01"
                                         "c",
                                         21));
  EnvironmentEventBatch back;
  ASSERT_FALSE(back.Unmarshal(batch.Marshal()));
  EXPECT_EQ(back, batch);
}

TEST(Messages, PresentEmptySubMessageSurvivesARoundTrip) {
  EnvironmentEvent ev;
  ev.Node.emplace();
  EXPECT_EQ(ev.Marshal(), std::string("\x1a\x00", 2));
  EnvironmentEvent back;
  ASSERT_FALSE(back.Unmarshal(ev.Marshal()));
  EXPECT_TRUE(back.Node.has_value());
  EXPECT_EQ(back.String(), "node {\n}\n");
}

TEST(Messages, RepeatedSubMessageIsMerged) {
  // rack { identifier: "i" } then rack { name: "n" }: one rack with both.
  EnvironmentEvent ev;
  ASSERT_FALSE(ev.Unmarshal(std::string("\x0a\x03\x0a\x01i\x0a\x03\x12\x01n", 10)));
  ASSERT_TRUE(ev.Rack.has_value());
  EXPECT_EQ(ev.Rack->Identifier, "i");
  EXPECT_EQ(ev.Rack->Name, "n");
}

TEST(Messages, ResetClearsEveryField) {
  LogLine l;
  l.Time.emplace().Seconds = 5;
  l.Stream = LogLine_Stdout;
  l.Logtag = "t";
  l.Line = "x";
  l.Reset();
  EXPECT_EQ(l, LogLine());
  EXPECT_EQ(l.Marshal(), "");
}

TEST(Messages, NegativeNumbersUseTenByteVarints) {
  DeploymentStreamResponse r;
  r.LineCount = -2;
  EXPECT_EQ(r.Marshal(), std::string("\x08\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
  DeploymentStreamResponse back;
  ASSERT_FALSE(back.Unmarshal(r.Marshal()));
  EXPECT_EQ(back.GetLineCount(), -2);
}

TEST(Descriptor, GzipFormIsTheFileDescriptorMadeOnce) {
  auto d = AliveStreamMessage::Descriptor();
  EXPECT_THAT(d.path, ElementsAre(13));
  EXPECT_EQ(Gunzip(d.gzip), FileDescriptor());
  EXPECT_EQ(EnvironmentEvent::Descriptor().path, std::vector<int>{0});
  EXPECT_EQ(DeploymentStreamResponse::Descriptor().path, std::vector<int>{12});
  EXPECT_THAT(AliveStreamMessage_Type::EnumDescriptor().path, ElementsAre(13, 1));
  EXPECT_THAT(LogLine_Stream::EnumDescriptor().path, ElementsAre(10, 0));
  EXPECT_THAT(EnvironmentEvent_DeploymentEventType::EnumDescriptor().path, ElementsAre(0, 4));
  EXPECT_EQ(AliveStreamMessage_Type::Descriptor().index, 7);
  EXPECT_EQ(AliveStreamMessage().ProtoReflect().full_name, "pellixmsg.AliveStreamMessage");
  EXPECT_EQ(Rack().ProtoReflect().index, 3);
}

}  // namespace
}  // namespace msgproto::msgprotogen
