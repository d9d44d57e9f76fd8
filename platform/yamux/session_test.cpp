// The session against a hand-driven peer on an in-memory connection: the
// test writes the peer's frames byte for byte and reads ours.
#include "platform/yamux/session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "platform/yamux/pipe.h"

namespace yamux {
namespace {

using namespace std::chrono_literals;

// RawPeer sets this as the time-out of its pipe end, and the tests use it for futures that should
// complete and for WaitClosed. Session time-outs that a test expects to see must stay well below
// it.
constexpr auto kBound = 5s;  // the longest any single wait of a test may take

// body is filled for data frames only. In the other types h.length is a value in itself, such as a
// window increment or a ping number, and no bytes follow the header.
struct Frame {
  Header h;
  std::string body;
};

// The far end of the connection, driven by the test.
class RawPeer {
 public:
  // The time-out is set before the first read, so a frame the session fails to send shows up as an
  // error from Next.
  explicit RawPeer(std::shared_ptr<PipeEnd> end) : end_(std::move(end)) {
    end_->SetTimeout(std::chrono::duration_cast<std::chrono::milliseconds>(kBound));
  }

  // Reads one header, then the body if there is one. Read and decode errors both come back through
  // the Result, so callers check ok() before using the frame.
  errors::Result<Frame> Next() {
    char raw[kHeaderSize];
    if (auto err = ReadFull(raw, sizeof raw)) return err;
    auto h = DecodeHeader(std::string_view(raw, sizeof raw));
    if (!h.ok()) return h.error();
    Frame f{*h, {}};
    // Reading h->length bytes for another type would swallow the frames behind it: a ping numbered
    // 77 has no 77 bytes after it.
    if (h->type == FrameType::kData) {
      f.body.resize(h->length);
      if (auto err = ReadFull(f.body.data(), f.body.size())) return err;
    }
    return f;
  }

  // The next frame of the given type, passing over others.
  errors::Result<Frame> NextOf(FrameType t) {
    // Frames passed over are lost to later calls. A test that cares about exact order uses Next
    // instead. An error also ends the loop.
    for (;;) {
      auto f = Next();
      if (!f.ok() || f->h.type == t) return f;
    }
  }

  // Data frames until n body bytes came; other frames are passed over.
  errors::Result<std::string> ReadData(size_t n) {
    // Whole frames are appended, so the result can be longer than n when the last frame runs past
    // it; tests compare the size or the text afterwards. With n of 0 nothing is read.
    std::string got;
    while (got.size() < n) {
      auto f = NextOf(FrameType::kData);
      if (!f.ok()) return f.error();
      got += f->body;
    }
    return got;
  }

  // One write: a session that finds a fault in the header may close the
  // connection before a separate body write.
  void Send(const Header& h, std::string_view body = {}) {
    // h.length goes out as given and is not checked against body. That lets a test send window
    // updates and pings, whose length is a plain value; Data fills it in from the body.
    auto raw = EncodeHeader(h);
    std::string frame(raw.data(), raw.size());
    frame += body;
    // ASSERT_FALSE returns from this helper only. The failure is recorded, but the calling test
    // runs on.
    ASSERT_FALSE(end_->Write(frame));
  }
  void SendBytes(std::string_view bytes) { ASSERT_FALSE(end_->Write(bytes)); }

  // An acknowledgement that grants no extra window: after it the stream may still send just the
  // initial window, which the stall test relies on.
  void Ack(uint32_t id) {
    Send({.type = FrameType::kWindowUpdate, .flags = kFlagAck, .stream_id = id});
  }
  // The flags let one frame carry both a body and an opening or an end of stream.
  void Data(uint32_t id, std::string_view body, uint16_t flags = 0) {
    Send({.type = FrameType::kData,
          .flags = flags,
          .stream_id = id,
          .length = static_cast<uint32_t>(body.size())},
         body);
  }

  PipeEnd& end() { return *end_; }

 private:
  // A single Read may return fewer bytes than asked, so this loops until n are there. An end of
  // stream halfway is an error, and n of 0 succeeds without touching the pipe, as an empty data
  // frame needs.
  errors::Error ReadFull(char* buf, size_t n) {
    while (n > 0) {
      auto k = end_->Read(buf, n);
      if (!k.ok()) return k.error();
      buf += *k;
      n -= *k;
    }
    return {};
  }

  std::shared_ptr<PipeEnd> end_;
};

// Hands the session at most one byte per read, so every header and body
// arrives in pieces.
class TrickleConn : public Conn {
 public:
  explicit TrickleConn(std::shared_ptr<Conn> inner) : inner_(std::move(inner)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    // min keeps a request for 0 bytes at 0 and cuts every larger one to 1.
    return inner_->Read(buf, std::min<size_t>(n, 1));
  }
  errors::Error Write(std::string_view d) override { return inner_->Write(d); }
  errors::Error Close() override { return inner_->Close(); }

 private:
  std::shared_ptr<Conn> inner_;
};

// With keep-alive off, no unasked ping can slip between the frames a test reads with Next. The 2 s
// write time-out is shorter than kBound, so the session gives up before the test does.
Config QuietConfig() {
  Config c;
  c.enable_keepalive = false;
  c.connection_write_timeout = 2s;
  return c;
}

// With the default of 0 ms this is a poll. It leaves the result in the future, so get() can still
// be called once afterwards.
template <class T>
bool Ready(std::future<T>& f, std::chrono::milliseconds d = 0ms) {
  return f.wait_for(d) == std::future_status::ready;
}

class SessionTest : public ::testing::Test {
 protected:
  // May be called again within one test, as the table tests do: assigning session_ destroys the
  // previous session while its peer still exists, and then the peer is replaced.
  void Start(const Config& config = QuietConfig(), bool trickle = false) {
    auto [mine, theirs] = Pipe();
    std::shared_ptr<Conn> conn = mine;
    if (trickle) conn = std::make_shared<TrickleConn>(conn);
    auto s = Session::Client(conn, config);
    ASSERT_TRUE(s.ok()) << s.error().message();
    session_ = std::move(*s);
    peer_ = std::make_unique<RawPeer>(theirs);
  }

  // Opens our stream and has the peer acknowledge it.
  std::shared_ptr<Stream> OpenAcked() {
    // Must run when no other frame is pending, since the next frame is taken to be the opening.
    // The function returns a value, so it cannot use ASSERT and hands back nullptr if Open fails.
    auto s = session_->Open();
    EXPECT_TRUE(s.ok()) << s.error().message();
    if (!s.ok()) return nullptr;
    auto syn = peer_->Next();
    EXPECT_TRUE(syn.ok());
    // The acknowledgement takes the opening out of the backlog count. On a fresh session the
    // stream has id 1, the number the tests write out in the peer's frames.
    peer_->Ack((*s)->ID());
    return *s;
  }

  // Members are destroyed in reverse order, so the peer lets go of its pipe end before the
  // session's destructor closes the session.
  std::unique_ptr<Session> session_;
  std::unique_ptr<RawPeer> peer_;
};

// The peer acknowledges none of the three openings. They fit the default backlog, so Open does not
// wait, and they already count in NumStreams.
TEST_F(SessionTest, OpensOddStreamsWithASynWindowUpdate) {
  Start();
  for (uint32_t want : {1u, 3u, 5u}) {
    auto s = session_->Open();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ((*s)->ID(), want);
    auto f = peer_->Next();
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(
        f->h,
        (Header{
            .type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = want, .length = 0}));
  }
  EXPECT_EQ(session_->NumStreams(), 3u);
}

// A peer assumes the initial window, so the opening carries just the difference: 1048576 - 262144
// = 786432.
TEST_F(SessionTest, ALargerWindowIsAnnouncedWhenOpening) {
  auto c = QuietConfig();
  c.max_stream_window_size = 1 << 20;
  Start(c);
  ASSERT_TRUE(session_->Open().ok());
  auto f = peer_->Next();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->h.length, (1u << 20) - kInitialStreamWindow);
}

// Half the window is 131072 bytes. Reading 131071 must send nothing; had an early update gone out,
// the Next below would return it with the wrong length.
TEST_F(SessionTest, GrantsWindowOnceHalfOfItWasRead) {
  Start();
  auto s = OpenAcked();
  const size_t half = kInitialStreamWindow / 2;
  std::string first(half - 1, 'a');
  peer_->Data(1, first);
  std::string got(half, '\0');
  size_t n = 0;
  // Read may hand out the data in several parts, so the loop counts bytes until all 131071 are
  // taken.
  while (n < first.size()) {
    auto k = s->Read(got.data() + n, first.size() - n);
    ASSERT_TRUE(k.ok());
    n += *k;
  }
  // One more byte read crosses half the window: the update must be the very
  // next frame we send, for exactly what was consumed.
  peer_->Data(1, "b");
  auto k = s->Read(got.data() + n, 1);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(*k, 1u);
  auto f = peer_->Next();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->h, (Header{.type = FrameType::kWindowUpdate, .stream_id = 1, .length = half}));
}

TEST_F(SessionTest, WriterStallsAtTheWindowAndResumesOnUpdate) {
  Start();
  auto s = OpenAcked();
  std::string data(kInitialStreamWindow + 10, 'x');
  // Write blocks until the peer grants window, so it needs a thread of its own while this one
  // plays the peer.
  auto writer = std::async(std::launch::async, [&] { return s->Write(data); });
  auto first = peer_->ReadData(kInitialStreamWindow);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), kInitialStreamWindow);
  // All 262144 bytes of window are used and 10 are left over, so the write must still be waiting.
  EXPECT_FALSE(Ready(writer, 100ms));
  EXPECT_EQ(s->SendWindow(), 0u);
  peer_->Send({.type = FrameType::kWindowUpdate, .stream_id = 1, .length = 64});
  auto rest = peer_->ReadData(10);
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(*rest, std::string(10, 'x'));
  ASSERT_TRUE(Ready(writer, kBound));
  EXPECT_FALSE(writer.get());
  // 64 bytes were granted and the last 10 of the data used part of them: 64 - 10 = 54.
  EXPECT_EQ(s->SendWindow(), 54u);
}

TEST_F(SessionTest, ProtocolFaultsSendAGoAwayAndEndTheSession) {
  struct Case {
    const char* name;
    std::function<void(RawPeer&)> send;
    // Compared in full with the error's detail, so changing the session's wording means changing
    // this table.
    std::string detail;
  };
  // One byte over the initial window, 262145 in all, so a single frame is enough to break the
  // limit.
  const std::string big(kInitialStreamWindow + 1, 'z');
  const Case cases[] = {
      {"bad version",
       [](RawPeer& p) {
         // The explicit length of 12 keeps the zero bytes, which would end the string if it were
         // built from the literal alone.
         p.SendBytes(std::string("\x02\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12));
       },
       "invalid protocol version 2"},
      {"bad type",
       [](RawPeer& p) {
         p.SendBytes(std::string("\x00\x09\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12));
       },
       "invalid frame type 9"},
      {"window exceeded", [&](RawPeer& p) { p.Data(1, big); },
       "receive window exceeded on stream 1 (262145 bytes, 262144 open)"},
      {"window exceeded over two frames",
       [&](RawPeer& p) {
         // Nobody reads the stream here, so no window comes back: 262144 - 262143 leaves 1 byte,
         // and the 2 bytes that follow exceed it.
         p.Data(1, std::string(kInitialStreamWindow - 1, 'a'));
         p.Data(1, "bc");
       },
       "receive window exceeded on stream 1 (2 bytes, 1 open)"},
      {"data for a stream never opened", [](RawPeer& p) { p.Data(5, "hi"); },
       "Data id=5 flags=0 len=2 for unknown stream"},
      {"update for a peer stream never opened",
       [](RawPeer& p) { p.Send({.type = FrameType::kWindowUpdate, .stream_id = 4, .length = 1}); },
       "WindowUpdate id=4 flags=0 len=1 for unknown stream"},
      {"peer opens with a client id",
       [](RawPeer& p) {
         // Odd ids belong to the client, which is the side under test, so the peer may not open 7.
         p.Send({.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = 7});
       },
       "peer opened stream 7 with a client id"},
      {"peer opens the same stream twice",
       [](RawPeer& p) {
         // The first opening is valid and waits for Accept, so the id is in use when the second
         // one arrives.
         p.Send({.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = 2});
         p.Send({.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = 2});
       },
       "duplicate stream 2"},
      {"stream frame on stream 0", [](RawPeer& p) { p.Data(0, "x"); },
       "Data id=0 flags=0 len=1 on stream 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault ends its session, so every case gets a new one, with stream 1 open and
    // acknowledged.
    Start();
    auto s = OpenAcked();
    ASSERT_TRUE(s);
    c.send(*peer_);
    auto f = peer_->NextOf(FrameType::kGoAway);
    ASSERT_TRUE(f.ok()) << f.error().message();
    EXPECT_EQ(f->h.length, kGoAwayProtocolError);
    // Err is empty while the session runs, so the end must be awaited before the cause is read.
    ASSERT_TRUE(session_->WaitClosed(kBound));
    auto* pe = session_->Err().As<ProtocolError>();
    ASSERT_NE(pe, nullptr) << session_->Err().message();
    EXPECT_EQ(pe->detail(), c.detail);
    // The stream's reader gets what arrived before the fault, then learns why.
    auto r = io::ReadAll(*s);
    ASSERT_FALSE(r.ok());
    // The stream's error matches both types: callers can test for a plain shutdown and still find
    // the protocol fault that caused it.
    EXPECT_TRUE(r.error().Is<SessionShutdownError>());
    EXPECT_NE(r.error().As<ProtocolError>(), nullptr);
  }
}

// Id 1 was opened once, so late frames for it are harmless. This is unlike id 5 in the fault
// table, which was never opened and ends the session.
TEST_F(SessionTest, FramesForAStreamThatIsGoneAreIgnored) {
  Start();
  auto s = OpenAcked();
  ASSERT_FALSE(s->Reset());
  auto rst = peer_->Next();
  ASSERT_TRUE(rst.ok());
  EXPECT_TRUE(rst->h.Has(kFlagRst));
  // Sent by the peer before it saw the reset.
  peer_->Data(1, "late");
  peer_->Send({.type = FrameType::kWindowUpdate, .stream_id = 1, .length = 100});
  // The ping serves as a barrier. One task reads the frames in order, so its answer shows that
  // both late frames were handled; a fault would have produced a go-away here instead.
  peer_->Send({.type = FrameType::kPing, .flags = kFlagSyn, .length = 9});
  auto pong = peer_->Next();
  ASSERT_TRUE(pong.ok());
  EXPECT_EQ(pong->h, (Header{.type = FrameType::kPing, .flags = kFlagAck, .length = 9}));
  EXPECT_FALSE(session_->IsClosed());
}

TEST_F(SessionTest, HeadersAndBodiesMayArriveInPieces) {
  Start(QuietConfig(), /*trickle=*/true);
  auto s = OpenAcked();
  std::string body(1000, '\0');
  // Multiplying by 7 runs through all 256 byte values before repeating, so a lost or swapped byte
  // changes the result.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  // The end of stream travels with the data; without it ReadAll would keep waiting.
  peer_->Data(1, body, kFlagFin);
  auto got = io::ReadAll(*s);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, body);
}

TEST_F(SessionTest, AnswersPings) {
  Start();
  peer_->Send({.type = FrameType::kPing, .flags = kFlagSyn, .length = 77});
  auto f = peer_->Next();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->h, (Header{.type = FrameType::kPing, .flags = kFlagAck, .length = 77}));
}

TEST_F(SessionTest, PingWaitsForItsOwnAnswer) {
  auto c = QuietConfig();
  // This is also the time-out of Ping, so the peer has 300 ms to answer the first ping, and the
  // lost one below costs the test no more than about that.
  c.connection_write_timeout = 300ms;
  Start(c);
  auto ping = std::async(std::launch::async, [&] { return session_->Ping(); });
  auto f = peer_->Next();
  ASSERT_TRUE(f.ok());
  ASSERT_TRUE(f->h.Has(kFlagSyn));
  // An answer to some other ping does not count.
  peer_->Send({.type = FrameType::kPing, .flags = kFlagAck, .length = f->h.length + 1});
  peer_->Send({.type = FrameType::kPing, .flags = kFlagAck, .length = f->h.length});
  ASSERT_TRUE(Ready(ping, kBound));
  EXPECT_TRUE(ping.get().ok());

  // Unanswered: a time-out, and the session stays up.
  auto lost = session_->Ping();
  ASSERT_FALSE(lost.ok());
  EXPECT_TRUE(lost.error().Is<TimeoutError>());
  EXPECT_FALSE(session_->IsClosed());
}

TEST_F(SessionTest, AnUnansweredKeepAliveEndsTheSession) {
  auto c = QuietConfig();
  c.enable_keepalive = true;
  // Pings go out every 20 ms and an answer may take 200 ms, so the end comes soon after the
  // answers stop, far inside kBound.
  c.keepalive_interval = 20ms;
  c.connection_write_timeout = 200ms;
  Start(c);
  // Three answered rounds show that the session survives on answers, not merely that it has not
  // timed out yet.
  for (int i = 0; i < 3; ++i) {
    auto f = peer_->NextOf(FrameType::kPing);
    ASSERT_TRUE(f.ok());
    peer_->Send({.type = FrameType::kPing, .flags = kFlagAck, .length = f->h.length});
  }
  EXPECT_FALSE(session_->IsClosed());
  // Stop answering.
  ASSERT_TRUE(session_->WaitClosed(kBound));
  EXPECT_TRUE(session_->Err().Is<KeepAliveTimeoutError>()) << session_->Err().message();
}

TEST_F(SessionTest, PeerStreamsQueueUpToTheBacklogAndAreResetPastIt) {
  auto c = QuietConfig();
  c.accept_backlog = 2;
  Start(c);
  // The bodies come with the openings, before any Accept, so the session has to keep data for
  // streams that still wait in the queue.
  for (uint32_t id : {2u, 4u, 6u}) peer_->Data(id, "hi" + std::to_string(id), kFlagSyn);
  // The reset of stream 6 is the first frame back. Streams 2 and 4 are not acknowledged on
  // arrival; their acknowledgements follow when Accept takes them.
  auto rst = peer_->Next();
  ASSERT_TRUE(rst.ok());
  EXPECT_EQ(rst->h, (Header{.type = FrameType::kWindowUpdate, .flags = kFlagRst, .stream_id = 6}));
  // More data the peer sent before it saw the reset is passed over.
  peer_->Data(6, "late");

  for (uint32_t id : {2u, 4u}) {
    auto s = session_->Accept();
    ASSERT_TRUE(s.ok());
    EXPECT_EQ((*s)->ID(), id);
    auto ack = peer_->Next();
    ASSERT_TRUE(ack.ok());
    EXPECT_EQ(ack->h,
              (Header{.type = FrameType::kWindowUpdate, .flags = kFlagAck, .stream_id = id}));
    char buf[8];
    auto n = (*s)->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(buf, *n), "hi" + std::to_string(id));
  }
  // Accepted streams free the backlog.
  peer_->Data(8, "again", kFlagSyn);
  auto s = session_->Accept();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->ID(), 8u);
}

TEST_F(SessionTest, AcceptEndsWithItsContext) {
  Start();
  auto [ctx, cancel] = context::WithCancel(context::Background());
  // The lambda copies the context into a variable of its own, made from the structured binding.
  auto accept = std::async(std::launch::async, [&, ctx = ctx] { return session_->Accept(ctx); });
  // Shows that Accept is really waiting, so the result below comes from the cancellation.
  EXPECT_FALSE(Ready(accept, 50ms));
  cancel();
  ASSERT_TRUE(Ready(accept, kBound));
  auto r = accept.get();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<context::CanceledError>());
}

TEST_F(SessionTest, OwnOpeningsWaitWhileTheBacklogIsUnacknowledged) {
  auto c = QuietConfig();
  c.accept_backlog = 2;
  Start(c);
  ASSERT_TRUE(session_->Open().ok());
  ASSERT_TRUE(session_->Open().ok());
  auto third = std::async(std::launch::async, [&] { return session_->Open(); });
  EXPECT_FALSE(Ready(third, 100ms));
  // Stream 3 is acknowledged before stream 1: any acknowledgement frees a place, whatever the
  // order of opening.
  peer_->Ack(3);
  ASSERT_TRUE(Ready(third, kBound));
  auto s = third.get();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ((*s)->ID(), 5u);
}

TEST_F(SessionTest, HalfCloseSendsFinAndReadingGoesOn) {
  Start();
  auto s = OpenAcked();
  ASSERT_FALSE(s->Write("request"));
  ASSERT_FALSE(s->CloseWrite());
  auto req = peer_->ReadData(7);
  ASSERT_TRUE(req.ok());
  EXPECT_EQ(*req, "request");
  // The end of stream comes in a window update of its own with length 0, after the data, so the
  // peer has the whole request first.
  auto fin = peer_->Next();
  ASSERT_TRUE(fin.ok());
  EXPECT_EQ(fin->h, (Header{.type = FrameType::kWindowUpdate, .flags = kFlagFin, .stream_id = 1}));
  EXPECT_TRUE(s->Write("more").Is<StreamClosedError>());

  peer_->Data(1, "reply");
  peer_->Send({.type = FrameType::kWindowUpdate, .flags = kFlagFin, .stream_id = 1});
  auto got = io::ReadAll(*s);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "reply");
  // Both directions have now ended, so the session no longer counts the stream.
  EXPECT_EQ(session_->NumStreams(), 0u);
}

TEST_F(SessionTest, CloseGivesBackWindowForWhatNobodyReads) {
  Start();
  auto s = OpenAcked();
  // 204800 bytes fit the window of 262144. They are more than half of it, but no update is due
  // because none of them has been read.
  const std::string unread(200 * 1024, 'u');
  peer_->Data(1, unread);
  // Once the data is buffered, closing drops it.
  peer_->Send({.type = FrameType::kPing, .flags = kFlagSyn, .length = 1});
  ASSERT_TRUE(peer_->NextOf(FrameType::kPing).ok());
  ASSERT_FALSE(s->Close());
  // The update comes before the end of stream and covers the full 204800 bytes dropped by Close.
  auto update = peer_->Next();
  ASSERT_TRUE(update.ok());
  EXPECT_EQ(update->h,
            (Header{.type = FrameType::kWindowUpdate, .stream_id = 1, .length = 200 * 1024}));
  auto fin = peer_->Next();
  ASSERT_TRUE(fin.ok());
  EXPECT_TRUE(fin->h.Has(kFlagFin));
  char b;
  EXPECT_TRUE(s->Read(&b, 1).error().Is<StreamClosedError>());
}

TEST_F(SessionTest, APeerResetFailsReadsAndWrites) {
  Start();
  auto s = OpenAcked();
  auto reader = std::async(std::launch::async, [&] {
    char b;
    return s->Read(&b, 1);
  });
  // The reset may arrive before or during the read; either way the read must fail with
  // StreamResetError.
  peer_->Send({.type = FrameType::kWindowUpdate, .flags = kFlagRst, .stream_id = 1});
  ASSERT_TRUE(Ready(reader, kBound));
  EXPECT_TRUE(reader.get().error().Is<StreamResetError>());
  EXPECT_TRUE(s->Write("x").Is<StreamResetError>());
  EXPECT_EQ(session_->NumStreams(), 0u);
}

TEST_F(SessionTest, AGoAwayStopsNewStreamsOnly) {
  Start();
  auto s = OpenAcked();
  peer_->Send({.type = FrameType::kGoAway, .length = kGoAwayNormal});
  peer_->Data(1, "still here");
  char buf[16];
  // The go-away was sent before this data and frames are handled in order, so once the read
  // returns the session knows of it. Without this step the Open below could still succeed.
  auto n = s->Read(buf, sizeof buf);
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(std::string(buf, *n), "still here");
  auto again = session_->Open();
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().Is<RemoteGoAwayError>());
  EXPECT_FALSE(s->Write("ok"));
  EXPECT_FALSE(session_->IsClosed());
}

TEST_F(SessionTest, AGoAwayWithAnErrorEndsTheSession) {
  Start();
  peer_->Send({.type = FrameType::kGoAway, .length = kGoAwayInternalError});
  ASSERT_TRUE(session_->WaitClosed(kBound));
  EXPECT_EQ(session_->Err().message(), "remote reported a yamux internal error");
}

TEST_F(SessionTest, CloseSendsAGoAwayThenClosesTheConnection) {
  Start();
  auto s = OpenAcked();
  ASSERT_FALSE(session_->Close());
  auto f = peer_->Next();
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->h, (Header{.type = FrameType::kGoAway, .length = kGoAwayNormal}));
  char b;
  // End of stream directly after the go-away shows that no other frame was sent before the
  // connection closed.
  auto end = peer_->end().Read(&b, 1);
  ASSERT_FALSE(end.ok());
  EXPECT_TRUE(io::IsEof(end.error()));
  EXPECT_TRUE(s->Write("x").Is<SessionShutdownError>());
  // A local Close is not a failure, so Err stays empty although stream calls now fail.
  EXPECT_FALSE(session_->Err());
  EXPECT_FALSE(session_->Close());  // twice is fine
}

TEST_F(SessionTest, EveryBlockingCallEndsWhenTheConnectionDrops) {
  struct Case {
    const char* name;
    std::function<errors::Error(Session&, Stream&)> call;
  };
  const Case cases[] = {
      {"read",
       [](Session&, Stream& s) {
         char b;
         return s.Read(&b, 1).error();
       }},
      {"write past the window",
       [](Session&, Stream& s) { return s.Write(std::string(kInitialStreamWindow + 1, 'w')); }},
      {"accept", [](Session& ss, Stream&) { return ss.Accept().error(); }},
      {"open at the backlog",
       [](Session& ss, Stream&) {
         // Stream 1 is acknowledged and does not count against the backlog of 4, so four more
         // openings succeed and the fifth one waits.
         for (;;) {
           auto s = ss.Open();
           if (!s.ok()) return s.error();
         }
       }},
      {"ping", [](Session& ss, Stream&) { return ss.Ping().error(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = QuietConfig();
    cfg.accept_backlog = 4;
    // Longer than kBound on purpose: no call, Ping in particular, can end through its own
    // time-out, so an end seen in time comes from the dropped connection.
    cfg.connection_write_timeout = 60s;
    Start(cfg);
    auto s = OpenAcked();
    ASSERT_TRUE(s);
    // The lambda refers to s and session_. The future is declared after s, so it is destroyed
    // first, and its destructor waits for the call to finish.
    auto call = std::async(std::launch::async, [&] { return c.call(*session_, *s); });
    // The call must already be blocked when the connection drops, or the case would not test the
    // wake-up.
    EXPECT_FALSE(Ready(call, 50ms));
    ASSERT_FALSE(peer_->end().Close());
    ASSERT_TRUE(Ready(call, kBound));
    auto err = call.get();
    EXPECT_TRUE(err.Is<SessionShutdownError>()) << err.message();
    EXPECT_EQ(session_->Err().message(), "connection closed by the peer");
  }
}

// Its Close does nothing, so a pending read waits on.
class DeafConn : public Conn {
 public:
  explicit DeafConn(std::shared_ptr<Conn> inner) : inner_(std::move(inner)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override { return inner_->Read(buf, n); }
  errors::Error Write(std::string_view d) override { return inner_->Write(d); }
  errors::Error Close() override { return {}; }

 private:
  std::shared_ptr<Conn> inner_;
};

TEST(SessionCloseTest, DoesNotHangOnAConnectionThatIgnoresClose) {
  auto [mine, theirs] = Pipe();
  auto cfg = QuietConfig();
  // Close waits at most this long for each of the go-away and the end of the tasks, so it returns
  // well within kBound even though the read never does.
  cfg.connection_write_timeout = 100ms;
  auto deaf = std::make_shared<DeafConn>(mine);
  auto s = Session::Client(deaf, cfg);
  ASSERT_TRUE(s.ok());
  auto stream = (*s)->Open();
  ASSERT_TRUE(stream.ok());
  auto closed = std::async(std::launch::async, [&] { return (*s)->Close(); });
  ASSERT_TRUE(Ready(closed, kBound));
  EXPECT_FALSE(closed.get());
  EXPECT_TRUE((*stream)->Write("x").Is<SessionShutdownError>());
  // The arrow reaches the pointer inside the Result, so this destroys the Session itself. The
  // stream also holds the session's state, so both must go before the reference count can fall.
  s->reset();
  stream->reset();
  // Lets the task left behind end; it lets go of the connection last.
  ASSERT_FALSE(theirs->Close());
  auto deadline = std::chrono::steady_clock::now() + kBound;
  // The test has no handle to join the remaining task, so it polls until its own reference to the
  // connection is the last one.
  while (deaf.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(deaf.use_count(), 1);
}

TEST_F(SessionTest, ReadDeadline) {
  Start();
  auto s = OpenAcked();
  s->SetReadDeadline(std::chrono::steady_clock::now() + 30ms);
  char b;
  auto r = s->Read(&b, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<TimeoutError>());
  // The zero time point removes the deadline. The old one has already passed and would otherwise
  // still apply to the next read. The time-out itself leaves the stream usable.
  s->SetReadDeadline({});
  peer_->Data(1, "k");
  r = s->Read(&b, 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(b, 'k');
}

// Holds the write of one given text after it went through to the peer,
// until released: the send task is slow to learn its write is done.
class SlowReportConn : public Conn {
 public:
  SlowReportConn(std::shared_ptr<Conn> inner, std::string held)
      : inner_(std::move(inner)), held_(std::move(held)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override { return inner_->Read(buf, n); }
  // Passes the bytes on first and then withholds the result, which is kept in err. Other writes
  // return at once.
  errors::Error Write(std::string_view d) override {
    auto err = inner_->Write(d);
    // Matches only if the session passes the body to Write in a call of its own. If header and
    // body were joined into one write, nothing would be held and WaitWritten would return false.
    if (d == held_) {
      std::unique_lock l(mu_);
      written_ = true;
      cv_.notify_all();
      // Waiting gives up the lock, so Release can set the flag. Testing the flag covers a Release
      // that came first, and the bound lets the send task go on if none comes.
      cv_.wait_for(l, kBound, [&] { return released_; });
    }
    return err;
  }
  errors::Error Close() override { return inner_->Close(); }

  // written_ stays set, so calling this after the write has happened returns true at once. False
  // means that kBound ran out.
  bool WaitWritten() {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, kBound, [&] { return written_; });
  }
  void Release() {
    std::lock_guard l(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::shared_ptr<Conn> inner_;
  std::string held_;
  std::mutex mu_;
  std::condition_variable cv_;
  // Both flags are read and written under mu_.
  bool written_ = false, released_ = false;
};

// The peer had the frame when the session ended (it answered with a close):
// the write succeeded, and says so.
TEST(SessionEndTest, AWriteThatWentOutBeforeTheEndSucceeds) {
  auto [mine, theirs] = Pipe();
  auto conn = std::make_shared<SlowReportConn>(mine, "options");
  auto s = Session::Client(conn, QuietConfig());
  ASSERT_TRUE(s.ok());
  RawPeer peer(theirs);
  auto stream = (*s)->Open();
  ASSERT_TRUE(stream.ok());
  // Write returns only after the send task reports back, and that task is being held, so the call
  // runs on its own thread.
  auto wrote = std::async(std::launch::async, [&] { return (*stream)->Write("options"); });
  ASSERT_TRUE(conn->WaitWritten());
  auto got = peer.ReadData(7);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(*got, "options");
  ASSERT_FALSE(peer.end().Close());
  // The order is the point of the test: the session must have ended before Release. Released
  // earlier, the write would simply finish on a live session.
  ASSERT_TRUE((*s)->WaitClosed(kBound));
  conn->Release();
  ASSERT_TRUE(Ready(wrote, kBound));
  auto err = wrote.get();
  EXPECT_FALSE(err) << err.message();
  // What comes after the end fails with it.
  EXPECT_TRUE((*stream)->Write("more").Is<SessionShutdownError>());
}

TEST(SessionConfigTest, RejectsUnsoundSettings) {
  Config c;
  EXPECT_FALSE(VerifyConfig(c));
  // One below the minimum. The default equals the minimum and passes the check above.
  c.max_stream_window_size = kInitialStreamWindow - 1;
  EXPECT_TRUE(VerifyConfig(c));
  // Starts again from the defaults so that the backlog is the one bad value.
  c = Config{};
  c.accept_backlog = 0;
  EXPECT_TRUE(VerifyConfig(c));
  auto [a, b] = Pipe();
  // c still has the backlog of 0: Client must refuse it too, rather than leave the check to its
  // caller.
  EXPECT_FALSE(Session::Client(a, c).ok());
}

}  // namespace
}  // namespace yamux

namespace yamux {
namespace {

// Our two sides against each other: the server takes the client's odd
// streams and opens even ones, and each side refuses an opening with one
// of its own ids.
TEST(SessionServerTest, ServerSideTalksToClientSide) {
  auto [a, b] = Pipe();
  auto client = Session::Client(a, QuietConfig());
  auto server = Session::Server(b, QuietConfig());
  ASSERT_TRUE(client.ok() && server.ok());
  auto up = (*client)->Open();
  ASSERT_TRUE(up.ok());
  EXPECT_EQ((*up)->ID(), 1u);
  ASSERT_FALSE((*up)->Write("ping"));
  ASSERT_FALSE((*up)->CloseWrite());
  // One context bounds both Accept calls, so it is cancelled only after the second has returned.
  auto [ctx, cancel] = context::WithTimeout(context::Background(), kBound);
  auto taken = (*server)->Accept(ctx);
  ASSERT_TRUE(taken.ok()) << taken.error().message();
  EXPECT_EQ((*taken)->ID(), 1u);
  auto got = io::ReadAll(**taken);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, "ping");

  auto down = (*server)->Open();
  ASSERT_TRUE(down.ok());
  EXPECT_EQ((*down)->ID(), 2u);
  // More than a window: the client's reads must grant more.
  auto sent = std::async(std::launch::async, [s = *down] {
    // Three windows are 786432 bytes, so Write finishes only if the client grants two more
    // windows' worth while reading. It runs as a task because those reads happen on this thread,
    // and it holds its own reference to the stream.
    if (auto err = s->Write(std::string(3 * kInitialStreamWindow, 'd'))) return err;
    return s->CloseWrite();
  });
  auto back = (*client)->Accept(ctx);
  cancel();
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)->ID(), 2u);
  auto all = io::ReadAll(**back);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 3 * kInitialStreamWindow);
  ASSERT_TRUE(Ready(sent, kBound));
  EXPECT_FALSE(sent.get());
}

TEST(SessionServerTest, AnOpeningWithOurOwnKindOfIdIsAFault) {
  for (bool client : {true, false}) {
    auto [mine, theirs] = Pipe();
    auto s = client ? Session::Client(mine, QuietConfig()) : Session::Server(mine, QuietConfig());
    ASSERT_TRUE(s.ok());
    RawPeer peer(theirs);
    // Odd ids belong to the client and even ones to the server, so 7 and 8 are each of the kind
    // that the side under test opens itself.
    peer.Send({.type = FrameType::kWindowUpdate, .flags = kFlagSyn, .stream_id = client ? 7u : 8u});
    auto goaway = peer.NextOf(FrameType::kGoAway);
    ASSERT_TRUE(goaway.ok()) << client;
    EXPECT_EQ(goaway->h.length, kGoAwayProtocolError) << client;
    EXPECT_TRUE((*s)->WaitClosed(kBound));
    EXPECT_TRUE((*s)->Err().Is<ProtocolError>()) << client;
  }
}

}  // namespace
}  // namespace yamux
