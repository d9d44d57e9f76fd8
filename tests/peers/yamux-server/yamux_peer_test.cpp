// Our yamux client against an independent server (hashicorp yamux in Go),
// run as a child process on loopback. The server's own tap reports the
// frames it received, so the wire is checked by a second parser.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include "platform/yamux/session.h"
#include "tests/peers/yamux-server/peer_process.h"
#include "tests/peers/yamux-server/tcp_conn.h"
#include "tests/peers/yamux-server/ws_conn.h"

namespace {

using namespace std::chrono_literals;
using peers::PeerProcess;
using yamux::Session;
using yamux::Stream;

constexpr auto kBound = 10s;  // the longest any single wait may take

struct Transport {
  std::string name;
  std::function<errors::Result<std::shared_ptr<yamux::Conn>>(int port)> dial;
};

std::vector<Transport> Transports() {
  return {
      // The transport of the remote command runner: a websocket read and
      // written through the zeffo byte stream.
      {"ws",
       [](int port) -> errors::Result<std::shared_ptr<yamux::Conn>> {
         auto c = peers::WsConn::Dial(port);
         if (!c.ok()) return c.error();
         return std::shared_ptr<yamux::Conn>(*c);
       }},
      {"tcp",
       [](int port) -> errors::Result<std::shared_ptr<yamux::Conn>> {
         auto c = peers::TcpConn::Dial(port);
         if (!c.ok()) return c.error();
         return std::shared_ptr<yamux::Conn>(*c);
       }},
  };
}

// The byte at offset i of what the peer sends.
char Pattern(uint64_t i) { return static_cast<char>(static_cast<uint8_t>(i * 7 + i / 251)); }

std::string PatternText(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = Pattern(i);
  return s;
}

errors::Result<std::string> ReadExactly(Stream& s, size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    auto k = s.Read(out.data() + got, n - got);
    if (!k.ok()) return k.error();
    got += *k;
  }
  return out;
}

template <class T>
bool Ready(std::future<T>& f, std::chrono::milliseconds d = 0ms) {
  return f.wait_for(d) == std::future_status::ready;
}

// Polls cond every few milliseconds for at most kBound.
bool Eventually(const std::function<bool()>& cond) {
  auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (cond()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return cond();
}

yamux::Config TestConfig() {
  auto c = yamux::DefaultConfig();
  c.connection_write_timeout = 5s;
  return c;
}

class YamuxPeerTest : public ::testing::TestWithParam<Transport> {
 protected:
  void Start(const std::string& mode, const yamux::Config& config = TestConfig()) {
    auto p = PeerProcess::Start(YAMUX_SERVER, {"-transport", GetParam().name, "-mode", mode});
    ASSERT_TRUE(p.ok()) << p.error().message();
    peer_ = std::move(*p);
    auto conn = GetParam().dial(peer_->port());
    ASSERT_TRUE(conn.ok()) << conn.error().message();
    auto s = Session::Client(*conn, config);
    ASSERT_TRUE(s.ok()) << s.error().message();
    session_ = std::move(*s);
  }

  void TearDown() override {
    if (session_) (void)session_->Close();
  }

  void ExpectLine(std::string_view line) {
    auto err = peer_->WaitLine(line, kBound);
    EXPECT_FALSE(err) << err.message();
  }

  std::shared_ptr<Stream> Open() {
    auto s = session_->Open();
    EXPECT_TRUE(s.ok()) << s.error().message();
    return s.ok() ? *s : nullptr;
  }

  std::unique_ptr<PeerProcess> peer_;
  std::unique_ptr<Session> session_;
};

TEST_P(YamuxPeerTest, StreamsOpenInOrderWithIdsOneThreeFive) {
  Start("echo");
  std::vector<std::shared_ptr<Stream>> streams;
  for (uint32_t want : {1u, 3u, 5u}) {
    auto s = Open();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ID(), want);
    streams.push_back(s);
  }
  ExpectLine("frame syn 1");
  ExpectLine("frame syn 3");
  ExpectLine("frame syn 5");
  // Each one is its own stream at the peer.
  for (auto& s : streams) {
    std::string msg = "stream " + std::to_string(s->ID());
    ASSERT_FALSE(s->Write(msg));
    auto back = ReadExactly(*s, msg.size());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, msg);
  }
}

TEST_P(YamuxPeerTest, TenMiBEchoOnOneStreamWhileAnotherStaysResponsive) {
  Start("echo");
  auto big = Open();
  auto small = Open();
  ASSERT_TRUE(big && small);
  const size_t total = 10 << 20;
  const std::string data = PatternText(total);
  auto writer = std::async(std::launch::async, [&] {
    for (size_t off = 0; off < total; off += 100'000) {
      if (auto err = big->Write(std::string_view(data).substr(off, 100'000))) return err;
    }
    return big->CloseWrite();
  });
  // Nobody reads the big stream's echo yet, so it stalls in both directions
  // once the windows are used up.
  EXPECT_TRUE(Eventually([&] { return big->SendWindow() == 0; }));
  for (int i = 0; i < 20; ++i) {
    std::string msg = "ping " + std::to_string(i);
    ASSERT_FALSE(small->Write(msg));
    auto back = ReadExactly(*small, msg.size());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(*back, msg);
  }
  // The big stream cannot have finished: its echo was never read.
  EXPECT_FALSE(Ready(writer));

  auto echoed = io::ReadAll(*big);
  ASSERT_TRUE(echoed.ok()) << echoed.error().message();
  ASSERT_EQ(echoed->size(), total);
  EXPECT_TRUE(*echoed == data);
  ASSERT_TRUE(Ready(writer, kBound));
  EXPECT_FALSE(writer.get());
  ExpectLine("eof 1 10485760");
}

TEST_P(YamuxPeerTest, APeerThatStopsReadingStallsTheWriterAtTheWindow) {
  Start("pause");
  auto s = Open();
  ASSERT_TRUE(s);
  ExpectLine("accept 1");
  const std::string data(1 << 20, 'p');
  auto writer = std::async(std::launch::async, [&] { return s->Write(data); });
  ASSERT_TRUE(Eventually([&] { return s->SendWindow() == 0; }));
  // The peer has read nothing, so no window came back: 256 KiB went out and
  // the writer waits.
  EXPECT_FALSE(Ready(writer, 100ms));
  EXPECT_EQ(s->SendWindow(), 0u);
  ASSERT_FALSE(peer_->Send("resume"));
  ASSERT_TRUE(Ready(writer, kBound));
  EXPECT_FALSE(writer.get());
  ASSERT_FALSE(s->CloseWrite());
  ExpectLine("eof 1 1048576 <nil>");
}

TEST_P(YamuxPeerTest, PingsAreAnsweredBothWays) {
  Start("ping");
  ExpectLine("ping answered");
  auto rtt = session_->Ping();
  ASSERT_TRUE(rtt.ok()) << rtt.error().message();
  ExpectLine("frame ping");
}

TEST_P(YamuxPeerTest, AnUnansweredKeepAliveEndsTheSessionWithinTheTimeout) {
  auto c = TestConfig();
  c.keepalive_interval = 100ms;
  c.connection_write_timeout = 500ms;
  Start("silent", c);
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->Write("hi"));
  auto back = ReadExactly(*s, 2);
  ASSERT_TRUE(back.ok());
  ExpectLine("muted");
  ASSERT_TRUE(session_->WaitClosed(kBound));
  EXPECT_TRUE(session_->Err().Is<yamux::KeepAliveTimeoutError>()) << session_->Err().message();
  char b;
  auto r = s->Read(&b, 1);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is<yamux::SessionShutdownError>());
}

TEST_P(YamuxPeerTest, AGoAwayStopsNewStreamsAndOursIsSentOnClose) {
  Start("goaway");
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->Write("hi"));
  // The go-away goes out before "bye", so once "bye" is here it has arrived.
  auto back = ReadExactly(*s, 5);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, "hibye");
  auto refused = session_->Open();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is<yamux::RemoteGoAwayError>()) << refused.error().message();
  // The existing stream goes on.
  ASSERT_FALSE(s->Write("again"));
  auto again = ReadExactly(*s, 5);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, "again");

  ASSERT_FALSE(session_->Close());
  ExpectLine("frame goaway 0");
}

TEST_P(YamuxPeerTest, AHalfCloseIsSeenByThePeerAsEndOfStream) {
  Start("echo");
  auto s = Open();
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->Write("abc"));
  ASSERT_FALSE(s->CloseWrite());
  ExpectLine("frame fin 1");
  ExpectLine("eof 1 3");
  // Reading goes on after our half-close, up to the peer's own end.
  auto back = io::ReadAll(*s);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, "abc");
  EXPECT_TRUE(Eventually([&] { return session_->NumStreams() == 0; }));
}

TEST_P(YamuxPeerTest, AStreamOpenedByTheServer) {
  Start("serverstream");
  auto [ctx, cancel] = context::WithTimeout(context::Background(), kBound);
  auto s = session_->Accept(ctx);
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ((*s)->ID(), 2u);
  auto hello = ReadExactly(**s, 22);
  ASSERT_TRUE(hello.ok());
  EXPECT_EQ(*hello, "hello from the server\n");
  ASSERT_FALSE((*s)->Write("thanks"));
  ASSERT_FALSE((*s)->CloseWrite());
  ExpectLine("frame ack 2");
  ExpectLine("server stream got \"thanks\" <nil>");
  cancel();
}

TEST_P(YamuxPeerTest, LargeDataFromThePeer) {
  Start("source");
  auto s = Open();
  ASSERT_TRUE(s);
  const size_t total = 10 << 20;
  ASSERT_FALSE(s->Write(std::to_string(total) + "\n"));
  auto got = io::ReadAll(*s);
  ASSERT_TRUE(got.ok()) << got.error().message();
  ASSERT_EQ(got->size(), total);
  EXPECT_TRUE(*got == PatternText(total));
  ExpectLine("sent 1 10485760");
}

INSTANTIATE_TEST_SUITE_P(Transports, YamuxPeerTest, ::testing::ValuesIn(Transports()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
