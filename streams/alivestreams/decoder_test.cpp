#include "streams/alivestreams/decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>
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

std::string Frame(const std::string& payload) { return streams::EncodeFrame(payload); }

// A payload no AliveStreamMessage decodes: a chunk that claims 9 bytes.
const std::string kBad("\x1a\x09short", 7);

// Counts the reads of a fixed text.
class Counted : public io::Reader {
 public:
  explicit Counted(std::string data) : src_(std::move(data)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    ++reads;
    return src_.Read(buf, n);
  }
  int reads = 0;

 private:
  io::StringReader src_;
};

// The calls of ReadViews until it fails: each batch, and the failure.
struct Batches {
  std::vector<std::vector<std::string>> batches;
  errors::Error end;
  std::vector<std::string> Flat() const {
    std::vector<std::string> all;
    for (const auto& b : batches) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
};

Batches ReadAllViews(Decoder& d) {
  Batches out;
  std::vector<std::string_view> chunks = {"stale"};
  for (;;) {
    if (out.end = d.ReadViews(chunks); out.end) {
      EXPECT_TRUE(chunks.empty()) << "chunks left beside a failure";
      return out;
    }
    EXPECT_FALSE(chunks.empty()) << "an empty batch on success";
    out.batches.emplace_back(chunks.begin(), chunks.end());
  }
}

// With the whole stream in the buffer, the first call reads (nothing is at
// hand yet) and the second takes everything else in one look: bare chunks
// as views, chunks of fuller messages as copies that hold for the call,
// keep-alives reported and skipped.
TEST(AliveDecoder, ReadViewsTakesEverythingAtHandWithoutReading) {
  std::string stream = ChunkFrame("first");
  std::vector<std::string> rest;
  int keep_alives = 0;
  for (int i = 0; i < 60; ++i) {
    std::string chunk = "chunk " + std::to_string(i) + std::string(30, 'a' + i % 26);
    if (i % 3 == 0) {
      stream += Frame(Data(chunk, 2));  // a type beside the chunk: decoded, owned
    } else if (i == 10) {
      stream += Frame("");  // an empty payload is an empty chunk
      chunk = "";
    } else {
      stream += ChunkFrame(chunk);
    }
    rest.push_back(chunk);
    if (i % 4 == 0) {
      stream += KeepAliveFrame();
      ++keep_alives;
    }
  }
  Counted src(stream);
  io::BufferedReader buffered(src, stream.size() + 1);
  auto frames = streams::NewDecoder(buffered);
  Decoder d(frames);
  int seen = 0;
  d.KeepAliveReceived = [&](auto) { ++seen; };

  std::vector<std::string_view> chunks;
  ASSERT_FALSE(d.ReadViews(chunks));
  ASSERT_EQ(std::vector<std::string>(chunks.begin(), chunks.end()),
            std::vector<std::string>{"first"});
  const int reads = src.reads;
  ASSERT_FALSE(d.ReadViews(chunks));
  EXPECT_EQ(src.reads, reads);
  EXPECT_EQ(std::vector<std::string>(chunks.begin(), chunks.end()), rest);
  EXPECT_EQ(seen, keep_alives);
  EXPECT_TRUE(io::IsEof(d.ReadViews(chunks)));
  EXPECT_TRUE(chunks.empty());
}

// A payload that fails after good ones in the same look: the good ones
// first, the failure on the next call; before any good one: at once.
TEST(AliveDecoder, ReadViewsOwesAFailureAfterTheChunksBeforeIt) {
  struct Case {
    std::string name;
    std::vector<std::string> payloads;
    std::vector<std::vector<std::string>> batches;
    int keep_alives;
  } cases[] = {
      {"after chunks",
       {Data("a"), Data("b"), Data("c", 2), kBad, Data("d")},
       {{"a"}, {"b", "c"}},
       0},
      {"after keep-alives", {Data("a"), KeepAlive(), KeepAlive(), kBad, Data("d")}, {{"a"}}, 2},
      {"first in the look", {Data("a"), kBad, Data("d")}, {{"a"}}, 0},
      {"first of all", {kBad, Data("d")}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    for (const auto& p : c.payloads) stream += Frame(p);
    io::StringReader src(stream);
    io::BufferedReader buffered(src, stream.size() + 1);
    auto frames = streams::NewDecoder(buffered);
    Decoder d(frames);
    int keep_alives = 0;
    d.KeepAliveReceived = [&](auto) { ++keep_alives; };
    Batches got = ReadAllViews(d);
    EXPECT_EQ(got.batches, c.batches);
    EXPECT_TRUE(got.end.Is<gen::ParseError>()) << got.end.message();
    EXPECT_EQ(keep_alives, c.keep_alives);
  }
}

// Sources that offer nothing at hand (a plain payload reader, an empty
// stream, keep-alives only): one chunk a call, ends unchanged.
TEST(AliveDecoder, ReadViewsWithNothingAtHand) {
  Payloads plain({Data("x"), KeepAlive(), Data("y", 2), Data("")}, io::Eof());
  Decoder d(plain);
  Batches got = ReadAllViews(d);
  EXPECT_EQ(got.batches, (std::vector<std::vector<std::string>>{{"x"}, {"y"}, {""}}));
  EXPECT_TRUE(io::IsEof(got.end));

  auto reset = errors::New("connection reset");
  for (const auto& [stream, end] : {std::pair{std::string(), io::Eof()},
                                    std::pair{KeepAliveFrame() + KeepAliveFrame(), io::Eof()},
                                    std::pair{KeepAliveFrame(), reset}}) {
    io::StringReader text(stream);
    // The text, then end in place of its own end.
    struct Then : io::Reader {
      io::Reader& first;
      errors::Error end;
      Then(io::Reader& f, errors::Error e) : first(f), end(std::move(e)) {}
      errors::Result<size_t> Read(char* buf, size_t n) override {
        auto r = first.Read(buf, n);
        if (!r.ok() && io::IsEof(r.error())) return end;
        return r;
      }
    } src(text, end);
    io::BufferedReader over(src, 4096);
    auto frames = streams::NewDecoder(over);
    Decoder views(frames);
    Batches none = ReadAllViews(views);
    EXPECT_TRUE(none.batches.empty());
    EXPECT_EQ(none.end.get(), end.get()) << none.end.message();
  }
}

// Over reads that cut frames anywhere and buffers that hold some of them
// whole, the batches add up to what ReadView gives one by one, and end the
// same way.
TEST(AliveDecoder, ReadViewsAddUpToReadView) {
  std::mt19937 rng(42);
  const std::string tails[] = {"", "9;abc", Frame(kBad) + ChunkFrame("never")};
  for (int round = 0; round < 6; ++round) {
    std::string stream;
    int keep_alives = 0;
    for (int i = 0; i < 200; ++i) {
      std::string chunk(rng() % 5 == 0 ? rng() % 600 : rng() % 30, 'a' + rng() % 26);
      switch (rng() % 5) {
        case 0:
          stream += KeepAliveFrame();
          ++keep_alives;
          break;
        case 1:
          stream += Frame(Data(chunk, 2, 1));
          break;
        default:
          stream += ChunkFrame(chunk);
      }
    }
    stream += tails[round % 3];
    for (size_t step : {1, 7, 100, 4096}) {
      for (size_t size : {128, 4096}) {
        SCOPED_TRACE(testing::Message()
                     << "round " << round << ", step " << step << ", buffer " << size);
        io::StepReader one_pieces(stream, step);
        io::BufferedReader one_buffered(one_pieces, size);
        auto one_frames = streams::NewDecoder(one_buffered);
        Decoder one(one_frames);
        std::vector<std::string> want;
        errors::Error want_end;
        for (;;) {
          std::string_view chunk;
          if (want_end = one.ReadView(chunk); want_end) break;
          want.emplace_back(chunk);
        }

        io::StepReader pieces(stream, step);
        io::BufferedReader buffered(pieces, size);
        auto frames = streams::NewDecoder(buffered);
        Decoder batched(frames);
        int seen = 0;
        batched.KeepAliveReceived = [&](auto) { ++seen; };
        Batches got = ReadAllViews(batched);
        ASSERT_EQ(got.Flat(), want);
        EXPECT_EQ(got.end.message(), want_end.message());
        EXPECT_EQ(seen, keep_alives);
      }
    }
  }
}

}  // namespace
}  // namespace streams::alivestreams
