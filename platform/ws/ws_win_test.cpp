// The websocket client on its WinHTTP back-end, against a small websocket
// peer on 127.0.0.1 that does one thing per path.
#include <gtest/gtest.h>

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "platform/digest/digest.h"
#include "platform/http/loopback_win_test.h"
#include "platform/ws/ws.h"

namespace {

using namespace std::chrono_literals;

std::string Sha1(const std::string& data) {
  unsigned char out[20] = {};
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0);
  BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0);
  BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                 static_cast<ULONG>(data.size()), 0);
  BCryptFinishHash(hash, out, sizeof out, 0);
  BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  return std::string(reinterpret_cast<char*>(out), sizeof out);
}

struct Frame {
  int opcode = -1;  // -1: the connection ended
  std::string data;
};

bool RecvAll(SOCKET c, char* buf, size_t n) {
  while (n > 0) {
    int got = recv(c, buf, static_cast<int>(n), 0);
    if (got <= 0) return false;
    buf += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// One frame from the client (masked, as clients send).
Frame ReadFrame(SOCKET c) {
  unsigned char h[2];
  if (!RecvAll(c, reinterpret_cast<char*>(h), 2)) return {};
  uint64_t len = h[1] & 0x7f;
  if (len >= 126) {
    unsigned char ext[8];
    size_t k = len == 126 ? 2 : 8;
    if (!RecvAll(c, reinterpret_cast<char*>(ext), k)) return {};
    len = 0;
    for (size_t i = 0; i < k; ++i) len = len << 8 | ext[i];
  }
  unsigned char mask[4] = {};
  if ((h[1] & 0x80) && !RecvAll(c, reinterpret_cast<char*>(mask), 4)) return {};
  Frame f;
  f.opcode = h[0] & 0x0f;
  f.data.resize(len);
  if (len > 0 && !RecvAll(c, f.data.data(), len)) return {};
  for (size_t i = 0; i < len; ++i) f.data[i] = static_cast<char>(f.data[i] ^ mask[i % 4]);
  return f;
}

void WriteFrame(SOCKET c, int opcode, const std::string& data) {
  std::string out(1, static_cast<char>(0x80 | opcode));
  if (data.size() < 126) {
    out += static_cast<char>(data.size());
  } else if (data.size() < 65536) {
    out += static_cast<char>(126);
    out += static_cast<char>(data.size() >> 8);
    out += static_cast<char>(data.size() & 0xff);
  } else {
    out += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) out += static_cast<char>((data.size() >> (8 * i)) & 0xff);
  }
  loopback::SendAll(c, out + data);
}

std::string CloseBody(int code, const std::string& reason) {
  return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)} + reason;
}

// The peer. Paths: /echo echoes data frames and answers pings and the
// close; /bye closes with 1000 "bye"; /drop ends the connection;
// /big sends a message of 5000 bytes; /ping pings and says "ponged" once
// answered; /deaf reads nothing more; /refuse answers 403; /never never
// answers the handshake.
// Fields of 9 KiB together, as fronts add to their replies (policies,
// cookies); each line under the 1460 bytes wine's WinHTTP takes of one.
std::string LargeField() {
  std::string block;
  for (int i = 0; i < 9; ++i) {
    if (i) block += "\r\n";
    block += "X-Front-" + std::to_string(i) + ": " + std::string(1024, 'p');
  }
  return block;
}

class WsServer {
 public:
  WsServer() : srv_([this](SOCKET c, const std::shared_future<void>&) { Serve(c); }) {}

  std::string URL() const { return "ws://" + srv_.Address(); }
  std::string Address() const { return srv_.Address(); }
  std::string Head() const {
    std::lock_guard lock(mu_);
    return head_;
  }

 private:
  // Takes what comes and answers nothing, until the client goes (or 5 s
  // pass without a byte).
  static void Drain(SOCKET c) {
    char buf[4096];
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    closesocket(c);
  }

  void Serve(SOCKET c) {
    std::string head = loopback::ReadHead(c);
    {
      std::lock_guard lock(mu_);
      head_ = head;
    }
    std::string path = head.substr(4, head.find(' ', 4) - 4);
    // /pad-101-N and /pad-403-N: the reply carries an X-Padding field of N
    // bytes.
    std::string padding;
    if (path.starts_with("/pad-")) {
      padding = "X-Padding: " + std::string(std::stoul(path.substr(9)), 'p') + "\r\n";
      path = path.substr(0, 8);
    }
    if (path == "/refuse" || path == "/pad-403") {
      loopback::SendAll(
          c, "HTTP/1.1 403 Forbidden\r\n" + padding + "Content-Length: 9\r\n\r\nnot yours");
      return loopback::Finish(c);
    }
    if (path == "/never") return Drain(c);
    std::string key;
    if (size_t at = head.find("Sec-WebSocket-Key: "); at != std::string::npos) {
      key = head.substr(at + 19, head.find("\r\n", at) - at - 19);
    }
    loopback::SendAll(c,
                      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                          digest::Base64(Sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")) +
                          "\r\n" + (path == "/large" ? LargeField() + "\r\n" : "") + padding +
                          "\r\n");
    if (path == "/drop") {
      closesocket(c);
      return;
    }
    if (path == "/deaf") return Drain(c);
    if (path == "/bye") WriteFrame(c, 8, CloseBody(1000, "bye"));
    if (path == "/big") WriteFrame(c, 2, std::string(5000, 'b'));
    if (path == "/ping") WriteFrame(c, 9, "are you there");
    // Bounded: each read waits 5 s at most, and the client closes.
    for (int i = 0; i < 100000; ++i) {
      Frame f = ReadFrame(c);
      if (f.opcode < 0) break;
      if (f.opcode == 8) {
        if (path != "/bye") WriteFrame(c, 8, f.data);
        break;
      }
      if (f.opcode == 9) {
        WriteFrame(c, 10, f.data);
      } else if (f.opcode == 10) {
        WriteFrame(c, 1, "ponged");
      } else if (path == "/echo" || path == "/large" || path == "/pad-101") {
        WriteFrame(c, f.opcode, f.data);
      }
    }
    loopback::Finish(c);
  }

  mutable std::mutex mu_;
  std::string head_;
  loopback::Server srv_;  // last: its thread goes first
};

TEST(WsWinTest, DialSendsPathAndHeadersAndEchoes) {
  WsServer srv;
  ws::DialOptions opts;
  opts.headers.Set("X-Token", "t1");
  auto d = ws::Dial(context::Background(), srv.URL() + "/echo", opts);
  ASSERT_FALSE(d.err) << d.err.message();
  ASSERT_TRUE(d.response.has_value());
  EXPECT_EQ(d.response->status_code, 101);
  EXPECT_EQ(d.response->status, "101 Switching Protocols");
  std::string head = srv.Head();
  EXPECT_TRUE(head.starts_with("GET /echo HTTP/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nX-Token: t1\r\n"), std::string::npos) << head;

  struct Case {
    ws::MessageType type;
    std::string data;
  } cases[] = {
      {ws::MessageType::kText, "hello"},
      {ws::MessageType::kBinary, std::string("\0\1\2\xff", 4)},
      {ws::MessageType::kText, ""},
      // Past the back-end's read buffer: the message comes in pieces.
      {ws::MessageType::kBinary, std::string(200 << 10, 'z')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data.size());
    ASSERT_FALSE(d.conn->WriteMessage(c.type, c.data));
    auto back = d.conn->ReadMessage();
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->type, c.type);
    EXPECT_EQ(back->data, c.data);
  }
  EXPECT_FALSE(d.conn->Close());
  EXPECT_FALSE(d.conn->Close());
  EXPECT_EQ(d.conn->ReadMessage().error().message(), "websocket: use of closed connection");
  EXPECT_EQ(d.conn->WriteMessage(ws::MessageType::kText, "x").message(),
            "websocket: use of closed connection");
}

// The upgrade's reply may carry as large a header block as any reply; the
// caller's fields go as given, an empty token's blank after "Bearer" too.
TEST(WsWinTest, UpgradeReplyWithALargeHeaderBlock) {
  WsServer srv;
  ws::DialOptions opts;
  opts.headers.Set("Authorization", "Bearer ");
  auto d = ws::Dial(context::Background(), srv.URL() + "/large", opts);
  ASSERT_FALSE(d.err) << d.err.message();
  ASSERT_TRUE(d.response.has_value());
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(d.response->headers.Get("X-Front-" + std::to_string(i)), std::string(1024, 'p'));
  }
  ASSERT_FALSE(d.conn->WriteMessage(ws::MessageType::kText, "after a large upgrade"));
  auto back = d.conn->ReadMessage();
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->data, "after a large upgrade");
  EXPECT_FALSE(d.conn->Close());
  EXPECT_NE(srv.Head().find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << srv.Head();
}

// One field of a 101 or a refusal past 64 KiB fails the dial with the
// limit's words, as on the Beast back-end, where the stack hands the field
// over whole. Wine's WinHTTP keeps only the first 1460 bytes of a header
// line: there the reply is taken with the field cut. Never a crash, and a
// field past the limit never comes through whole.
TEST(WsWinTest, OneFieldOfTheUpgradeReplyPast64KiB) {
  constexpr size_t kLimit = 64 << 10;
  WsServer srv;
  for (const std::string status : {"101", "403"}) {
    for (size_t n : {kLimit, kLimit + 1, size_t{70000}}) {
      SCOPED_TRACE(status + " with a field of " + std::to_string(n));
      auto d =
          ws::Dial(context::Background(), srv.URL() + "/pad-" + status + "-" + std::to_string(n));
      if (!d.response) {
        EXPECT_GT(n, kLimit);
        EXPECT_EQ(d.err.message(), "websocket: response header field over 64 KiB");
        EXPECT_FALSE(d.conn);
        continue;
      }
      const size_t kept = d.response->headers.Get("X-Padding").size();
      if (n > kLimit) {
        EXPECT_LT(kept, 1460u);
      } else {
        EXPECT_TRUE(kept == n || kept < 1460) << kept;
      }
      if (status == "403") {
        EXPECT_EQ(d.err.message(), "websocket: bad handshake: 403 Forbidden: not yours");
        continue;
      }
      ASSERT_TRUE(d.conn) << d.err.message();
      ASSERT_FALSE(d.conn->WriteMessage(ws::MessageType::kText, "after the padding"));
      auto back = d.conn->ReadMessage();
      ASSERT_TRUE(back.ok()) << back.error().message();
      EXPECT_EQ(back->data, "after the padding");
      EXPECT_FALSE(d.conn->Close());
    }
  }
}

TEST(WsWinTest, RefusedHandshakeCarriesTheServersReply) {
  WsServer srv;
  auto d = ws::Dial(context::Background(), srv.URL() + "/refuse");
  ASSERT_TRUE(d.err);
  EXPECT_EQ(d.err.message(), "websocket: bad handshake: 403 Forbidden: not yours");
  ASSERT_NE(d.err.As<ws::BadHandshakeError>(), nullptr);
  EXPECT_EQ(d.err.As<ws::BadHandshakeError>()->status_code(), 403);
  ASSERT_TRUE(d.response.has_value());
  EXPECT_EQ(d.response->status_code, 403);
  EXPECT_EQ(d.response->body, "not yours");
  EXPECT_EQ(d.conn, nullptr);
}

TEST(WsWinTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    std::string url, header_value, want;
  } cases[] = {
      {"http://127.0.0.1:1/x", "", "malformed ws or wss URL"},
      {"ws:///x", "", "malformed ws or wss URL"},
      {"ws://127.0.0.1:1/x", "a\r\nb", R"(net/http: invalid header field value for "X")"},
      {"ws://[fe80::1%25a%20b]/", "",
       "websocket: invalid host \"[fe80::1%a b]\": control character or blank"},
  };
  for (const auto& c : cases) {
    ws::DialOptions opts;
    if (!c.header_value.empty()) opts.headers.Set("X", c.header_value);
    auto d = ws::Dial(context::Background(), c.url, opts);
    EXPECT_EQ(d.err.message(), c.want) << c.url;
  }
  SetEnvironmentVariableA("HTTP_PROXY", "socks5://127.0.0.1:1");
  auto socks = ws::Dial(context::Background(), "ws://api.example/x");
  SetEnvironmentVariableA("HTTP_PROXY", nullptr);
  EXPECT_EQ(socks.err.message(),
            "websocket: only http:// proxies are supported on Windows, not socks5://");
}

TEST(WsWinTest, CloseFramesDropsAndLocalCloseEndReads) {
  WsServer srv;
  auto bye = ws::Dial(context::Background(), srv.URL() + "/bye");
  ASSERT_FALSE(bye.err) << bye.err.message();
  auto r1 = bye.conn->ReadMessage();
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error().message(), "websocket: close 1000 (normal): bye");
  EXPECT_NE(r1.error().As<ws::CloseError>(), nullptr);
  EXPECT_FALSE(bye.conn->Close());

  auto drop = ws::Dial(context::Background(), srv.URL() + "/drop");
  ASSERT_FALSE(drop.err) << drop.err.message();
  auto r2 = drop.conn->ReadMessage();
  ASSERT_FALSE(r2.ok());
  ASSERT_NE(r2.error().As<ws::CloseError>(), nullptr) << r2.error().message();
  EXPECT_EQ(r2.error().As<ws::CloseError>()->code(), 1006);
}

// A peer that reads nothing answers neither data nor the close frame:
// Close gives up on it in bounded time and the waiting read ends with it.
TEST(WsWinTest, CloseEndsWhenThePeerStopsReading) {
  WsServer srv;
  ws::DialOptions opts;
  opts.close_timeout = 200ms;
  auto d = ws::Dial(context::Background(), srv.URL() + "/deaf", opts);
  ASSERT_FALSE(d.err) << d.err.message();
  auto reader = std::async(std::launch::async, [&] { return d.conn->ReadMessage(); });
  std::this_thread::sleep_for(50ms);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(d.conn->Close());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  auto r = reader.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "websocket: use of closed connection");
}

TEST(WsWinTest, OneReaderAndOneWriterAtOnce) {
  WsServer srv;
  auto d = ws::Dial(context::Background(), srv.URL() + "/echo");
  ASSERT_FALSE(d.err) << d.err.message();
  constexpr int kCount = 100;
  auto writer = std::async(std::launch::async, [&] {
    for (int i = 0; i < kCount; ++i) {
      if (auto err = d.conn->WriteMessage(ws::MessageType::kText, std::to_string(i))) return err;
    }
    return errors::Error();
  });
  int got = 0;
  for (; got < kCount; ++got) {
    auto m = d.conn->ReadMessage();
    ASSERT_TRUE(m.ok()) << m.error().message();
    ASSERT_EQ(m->data, std::to_string(got));
  }
  EXPECT_FALSE(writer.get());
  EXPECT_FALSE(d.conn->Close());
}

// A plain ws dial goes to an http:// proxy as an absolute-form upgrade
// with the proxy's credentials; wss asks for a CONNECT tunnel.
TEST(WsWinTest, ProxiesFromTheEnvironment) {
  std::mutex mu;
  std::string head;
  loopback::Server proxy([&](SOCKET c, const std::shared_future<void>&) {
    std::string got = loopback::ReadHead(c);
    {
      std::lock_guard lock(mu);
      head = got;
    }
    loopback::SendAll(c, "HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno");
    loopback::Finish(c);
  });
  auto last = [&] {
    std::lock_guard lock(mu);
    return head;
  };
  SetEnvironmentVariableA("HTTP_PROXY", ("http://user:p%40ss@" + proxy.Address()).c_str());
  SetEnvironmentVariableA("HTTPS_PROXY", proxy.Address().c_str());
  auto plain = ws::Dial(context::Background(), "ws://api.example:8080/x?y=1");
  std::string plain_head = last();
  auto secure = ws::Dial(context::Background(), "wss://api.example/s");
  std::string secure_head = last();
  SetEnvironmentVariableA("HTTP_PROXY", nullptr);
  SetEnvironmentVariableA("HTTPS_PROXY", nullptr);
  (void)secure;
  ASSERT_NE(plain.err.As<ws::BadHandshakeError>(), nullptr) << plain.err.message();
  EXPECT_EQ(plain.response->body, "no");
  EXPECT_TRUE(plain_head.starts_with("GET http://api.example:8080/x?y=1 HTTP/1.1\r\n"))
      << plain_head;
  EXPECT_NE(plain_head.find("\r\nProxy-Authorization: Basic dXNlcjpwQHNz\r\n"), std::string::npos)
      << plain_head;
  EXPECT_TRUE(secure_head.starts_with("CONNECT api.example:443 HTTP/1.1\r\n")) << secure_head;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// WinHTTP answers the peer's ping while a read waits.
TEST(WsWinTest, PingsAnswered) {
  // Wine's WinHTTP (8.0) takes a ping for a malformed frame.
  if (UnderWine()) GTEST_SKIP() << "wine's WinHTTP does not answer pings";
  WsServer srv;
  auto ping = ws::Dial(context::Background(), srv.URL() + "/ping");
  ASSERT_FALSE(ping.err) << ping.err.message();
  auto m = ping.conn->ReadMessage();
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->data, "ponged");
}

TEST(WsWinTest, ReadLimitBoundsOneMessage) {
  WsServer srv;
  ws::DialOptions opts;
  opts.read_limit = 1000;
  auto d = ws::Dial(context::Background(), srv.URL() + "/big", opts);
  ASSERT_FALSE(d.err) << d.err.message();
  auto m = d.conn->ReadMessage();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "websocket: read limit exceeded");
}

// A server that takes the connection and never answers the handshake.
TEST(WsWinTest, HandshakeLimitAndCancellation) {
  WsServer srv;
  ws::DialOptions opts;
  opts.handshake_timeout = 200ms;
  auto timed = ws::Dial(context::Background(), srv.URL() + "/never", opts);
  EXPECT_EQ(timed.err.message(), "websocket: opening handshake timed out");
  EXPECT_EQ(timed.conn, nullptr);

  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto cancelled = ws::Dial(ctx, srv.URL() + "/never");
  canceller.join();
  EXPECT_EQ(cancelled.err.message(), "context canceled");
}

}  // namespace
