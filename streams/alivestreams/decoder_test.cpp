#include "streams/alivestreams/decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "msgproto/msgprotogen/api.h"
#include "platform/io/io.h"
#include "streams/alivestreams/encoder.h"
#include "streams/decoder.h"
#include "streams/encoder.h"

namespace streams::alivestreams {
namespace {

namespace gen = msgproto::msgprotogen;

std::string KeepAlive() {
  gen::AliveStreamMessage m;
  m.Type = gen::AliveStreamMessage_KeepAlive;
  return m.Marshal();
}

std::string Data(std::string chunk, int32_t type = 0, int32_t version = 0) {
  gen::AliveStreamMessage m;
  m.Type = gen::AliveStreamMessage_Type(type);
  m.Version = gen::AliveStreamMessage_Version(version);
  m.Chunk = std::move(chunk);
  return m.Marshal();
}

// Hands out its payloads, then its end.
class Payloads : public Reader {
 public:
  Payloads(std::vector<std::string> payloads, errors::Error end)
      : payloads_(payloads.begin(), payloads.end()), end_(std::move(end)) {}
  errors::Result<std::string> Read() override {
    ++reads;
    if (payloads_.empty()) return end_;
    auto p = std::move(payloads_.front());
    payloads_.pop_front();
    return p;
  }
  int reads = 0;

 private:
  std::deque<std::string> payloads_;
  errors::Error end_;
};

TEST(AliveDecoder, SkipsKeepAlivesAndReportsEach) {
  Payloads in({KeepAlive(), KeepAlive(), Data("x"), Data("y")}, io::Eof());
  auto d = NewDecoder(in);
  std::vector<std::chrono::system_clock::time_point> seen;
  d.KeepAliveReceived = [&](auto t) { seen.push_back(t); };
  auto before = std::chrono::system_clock::now();
  auto r = d.Read();
  auto after = std::chrono::system_clock::now();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, "x");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_LE(before, seen[0]);
  EXPECT_LE(seen[0], seen[1]);
  EXPECT_LE(seen[1], after);
  EXPECT_EQ(in.reads, 3) << "nothing read past the chunk";
}

TEST(AliveDecoder, WhatCountsAsData) {
  struct Case {
    std::string name, payload, chunk;
  };
  Case cases[] = {
      {"empty payload", "", ""},
      {"empty chunk", Data(""), ""},
      {"type 2", Data("t2", 2), "t2"},
      {"version 7", Data("v7", 0, 7), "v7"},
      {"unknown field", std::string("\x20\x01", 2) + Data("u"), "u"},
      {"chunk then type", Data("c") + std::string("\x10\x02", 2), "c"},
      {"two chunks", Data("a") + Data("b"), "b"},
      {"long-form length", std::string("\x1a\x81\x00", 3) + "a", "a"},
  };
  for (const auto& c : cases) {
    Payloads in({c.payload, c.payload}, io::Eof());
    Decoder d(in);
    int keep_alives = 0;
    d.KeepAliveReceived = [&](auto) { ++keep_alives; };
    auto r = d.Read();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
    EXPECT_EQ(*r, c.chunk) << c.name;
    std::string_view view;
    ASSERT_FALSE(d.ReadView(view)) << c.name;
    EXPECT_EQ(view, c.chunk) << c.name;
    EXPECT_EQ(keep_alives, 0) << c.name;
  }
}

TEST(AliveDecoder, OnlyKeepAlivesEndWithTheSourcesEnd) {
  auto reset = errors::New("connection reset");
  for (const auto& end : {io::Eof(), reset}) {
    Payloads in({KeepAlive(), KeepAlive(), KeepAlive()}, end);
    Decoder d(in);  // no callback
    auto r = d.Read();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().get(), end.get()) << "passed unchanged";
    EXPECT_EQ(in.reads, 4);
  }
}

TEST(AliveDecoder, InvalidPayloadFailsWithTheMessageError) {
  Payloads in({std::string("\x1a\x09"
                           "short",
                           7)},
              io::Eof());
  Decoder d(in);
  auto r = d.Read();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<gen::ParseError>()) << r.error().message();
  // A chunk cut short is no chunk alone either.
  Payloads cut({std::string("\x1a\x09short", 7)}, io::Eof());
  Decoder views(cut);
  std::string_view chunk;
  EXPECT_TRUE(views.ReadView(chunk).Is<gen::ParseError>());
}

// Both decoders stacked over a byte stream, as the log follower reads it.
TEST(AliveDecoder, OverFrames) {
  auto frame = [](const std::string& p) { return std::to_string(p.size()) + ";" + p; };
  io::StringReader body(frame(KeepAlive()) + frame(Data("{\"log\":\"a\"}")) + frame("") +
                        frame(KeepAlive()) + frame(Data("{\"log\":\"b\"}")) + frame(KeepAlive()));
  io::BufferedReader buffered(body);
  auto frames = streams::NewDecoder(buffered);
  auto chunks = NewDecoder(frames);
  std::vector<std::string> got;
  errors::Error end;
  for (int i = 0; i < 10; ++i) {
    auto r = chunks.Read();
    if (!r.ok()) {
      end = r.error();
      break;
    }
    got.push_back(*r);
  }
  EXPECT_THAT(got, ::testing::ElementsAre("{\"log\":\"a\"}", "", "{\"log\":\"b\"}"));
  EXPECT_TRUE(io::IsEof(end)) << end.message();
}

// What the servers of the tests write reads back through the same stack:
// chunks holding the delimiter, a line end or a NUL, and one long enough
// for a two-byte length inside the message.
TEST(AliveDecoder, EncodedFramesReadBack) {
  const std::string chunks[] = {"", "a;b", std::string("x\0\n", 3), std::string(300, 'z')};
  std::string stream = KeepAliveFrame();
  for (const auto& c : chunks) stream += ChunkFrame(c) + KeepAliveFrame();
  EXPECT_EQ(streams::EncodeFrame("abc"), "3;abc");
  io::StepReader body(stream, 7);
  auto frames = streams::NewDecoder(body);
  auto decoder = NewDecoder(frames);
  for (const auto& c : chunks) {
    auto r = decoder.Read();
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, c);
  }
  auto end = decoder.Read();
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(io::IsEof(end.error())) << end.error().message();

  // As views, with reads that cut the frames anywhere and a buffer that
  // holds some of them whole: the same chunks, and the same end.
  for (size_t step : {1, 7, 100, 4096}) {
    SCOPED_TRACE(step);
    io::StepReader pieces(stream, step);
    io::BufferedReader buffered(pieces, 128);
    auto view_frames = streams::NewDecoder(buffered);
    auto views = NewDecoder(view_frames);
    int keep_alives = 0;
    views.KeepAliveReceived = [&](auto) { ++keep_alives; };
    for (const auto& c : chunks) {
      std::string_view chunk;
      ASSERT_FALSE(views.ReadView(chunk));
      EXPECT_EQ(chunk, c);
    }
    std::string_view none;
    EXPECT_TRUE(io::IsEof(views.ReadView(none)));
    EXPECT_EQ(keep_alives, 5);
  }
}

}  // namespace
}  // namespace streams::alivestreams
