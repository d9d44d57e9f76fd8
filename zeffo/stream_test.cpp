/*
 * Checks how the stream cuts websocket messages into reads and turns writes into messages. Most
 * tests queue messages on a scripted connection, read with a chosen buffer size and compare both
 * the bytes and the number of messages fetched, which shows whether a read was served from the
 * kept rest. The last test repeats the exchange with a server over a real websocket.
 */
#include "zeffo/stream.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/fake/ws_server.h"

namespace {

// Messages queued up front; counts how often a message was asked for.
class ScriptedConn : public ws::Conn {
 public:
  std::deque<ws::Message> incoming;
  std::vector<ws::Message> sent;
  int reads = 0;

  errors::Error WriteMessage(ws::MessageType type, std::string_view data) override {
    sent.push_back({type, std::string(data)});
    return {};
  }
  errors::Result<ws::Message> ReadMessage() override {
    ++reads;
    // An exhausted script acts like a peer that closed normally, so one read too many gives an
    // error instead of blocking.
    if (incoming.empty()) return errors::Error::Make<ws::CloseError>(1000, "");
    auto m = incoming.front();
    incoming.pop_front();
    return m;
  }
  errors::Error Close() override { return {}; }
};

// Makes a single Read and cuts the buffer to the returned count, so a short read shows as a short
// string.
std::string ReadOnce(zeffo::Stream& s, size_t n) {
  std::string buf(n, '\0');
  auto k = s.Read(buf.data(), n);
  EXPECT_TRUE(k.ok()) << k.error().message();
  return buf.substr(0, k.ok() ? *k : 0);
}

TEST(StreamTest, EmptyMessageReadsAsZeroAndTheNextReadWaitsForTheNext) {
  auto c = std::make_shared<ScriptedConn>();
  c->incoming = {{ws::MessageType::kBinary, ""}, {ws::MessageType::kBinary, "x"}};
  zeffo::Stream s(c);
  EXPECT_EQ(ReadOnce(s, 8), "");
  EXPECT_EQ(c->reads, 1);
  EXPECT_EQ(ReadOnce(s, 8), "x");
  EXPECT_EQ(c->reads, 2);
}

TEST(StreamTest, LongMessageIsHandedOutOverSeveralReads) {
  auto c = std::make_shared<ScriptedConn>();
  c->incoming = {{ws::MessageType::kBinary, "0123456789"}, {ws::MessageType::kBinary, "next"}};
  zeffo::Stream s(c);
  EXPECT_EQ(ReadOnce(s, 4), "0123");
  EXPECT_EQ(ReadOnce(s, 4), "4567");
  EXPECT_EQ(ReadOnce(s, 4), "89");  // stops at the message's end
  EXPECT_EQ(c->reads, 1);
  EXPECT_EQ(ReadOnce(s, 4), "next");
  EXPECT_EQ(c->reads, 2);
}

// Every piece continues exactly where the last one stopped, also when the
// message ends on a piece boundary, and one message is fetched once.
TEST(StreamTest, PiecesOfALargeMessageComeInOrder) {
  // 300007 bytes in pieces of 4096 take 73 full reads and one of 999; 7000 in sevens ends exactly
  // on a boundary; the last two buffers fit the message exactly and with one byte to spare.
  struct Case {
    size_t size, piece;
  } cases[] = {{300007, 4096}, {7000, 7}, {300007, 300007}, {300007, 300008}};
  for (const auto& c : cases) {
    std::string big(c.size, '\0');
    // i * 131 alone repeats every 256 bytes, so a 4096-byte piece handed out twice would go
    // unnoticed; i / 251 breaks that repetition.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + i / 251);
    auto conn = std::make_shared<ScriptedConn>();
    conn->incoming = {{ws::MessageType::kBinary, big}, {ws::MessageType::kBinary, "after"}};
    zeffo::Stream s(conn);
    std::string got;
    while (got.size() < big.size()) {
      std::string part = ReadOnce(s, c.piece);
      ASSERT_EQ(part.size(), std::min(c.piece, big.size() - got.size())) << c.piece;
      got += part;
    }
    EXPECT_TRUE(got == big) << c.piece;
    EXPECT_EQ(conn->reads, 1) << c.piece;
    EXPECT_EQ(ReadOnce(s, c.piece), "after") << c.piece;
  }
}

TEST(StreamTest, EmptyDestinationKeepsTheWholeMessage) {
  auto c = std::make_shared<ScriptedConn>();
  c->incoming = {{ws::MessageType::kBinary, "abc"}};
  zeffo::Stream s(c);
  EXPECT_EQ(ReadOnce(s, 0), "");
  // Even a read with no room fetches the message, but takes nothing from it, so the next read
  // needs no second fetch.
  EXPECT_EQ(c->reads, 1);
  EXPECT_EQ(ReadOnce(s, 10), "abc");
  EXPECT_EQ(c->reads, 1);
}

TEST(StreamTest, TextIsBytesLikeBinaryAndErrorsPassThrough) {
  auto c = std::make_shared<ScriptedConn>();
  c->incoming = {{ws::MessageType::kText, "t\xc3\xa9"}};
  zeffo::Stream s(c);
  EXPECT_EQ(ReadOnce(s, 10), "t\xc3\xa9");
  // The text message is used up, so this read has to ask the connection again and gets its close
  // error; the null buffer is never written to.
  auto end = s.Read(nullptr, 0);
  ASSERT_FALSE(end.ok());
  EXPECT_EQ(end.error().message(), "websocket: close 1000 (normal)");
}

TEST(StreamTest, EachWriteIsOneBinaryMessage) {
  auto c = std::make_shared<ScriptedConn>();
  zeffo::Stream s(c);
  ASSERT_FALSE(s.Write("abc"));
  ASSERT_FALSE(s.Write("defgh"));
  ASSERT_EQ(c->sent.size(), 2u);
  EXPECT_EQ(c->sent[0].data, "abc");
  EXPECT_EQ(c->sent[1].data, "defgh");
  EXPECT_EQ(c->sent[1].type, ws::MessageType::kBinary);
}

TEST(StreamTest, OverARealConnectionThePeerSeesWriteBoundaries) {
  fake::WsServer srv;
  std::vector<fake::WsMessage> seen;
  srv.Handle("/run", [&](const auto&, fake::WsPeer& p) {
    for (int i = 0; i < 2; ++i) {
      auto m = p.Read();
      if (!m.ok()) return;
      seen.push_back(*m);
    }
    (void)p.Write({true, "from the server"});
    (void)p.Read();
  });
  auto d = ws::Dial(context::Background(), srv.URL() + "/run");
  ASSERT_FALSE(d.err) << d.err.message();
  auto s = zeffo::NewStream(d.conn);
  ASSERT_FALSE(s->Write("abc"));
  ASSERT_FALSE(s->Write("defgh"));
  std::string got;
  // The 15-byte reply arrives through a 4-byte buffer as 4, 4, 4 and 3 bytes.
  while (got.size() < 15) {
    char buf[4];
    auto n = s->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error().message();
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "from the server");
  (void)d.conn->Close();
  // The server replies only after storing both messages, so once the reply has been read they are
  // in seen.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].data, "abc");
  EXPECT_FALSE(seen[0].text);
  EXPECT_EQ(seen[1].data, "defgh");
}

}  // namespace
