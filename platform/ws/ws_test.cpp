/*
 * Drives ws::Dial and the connection it hands back, mostly against servers running on loopback. A
 * dial yields an error, an optional HTTP response and a connection, and the tests check which of
 * the three are set as well as the exact error text. WsServer speaks the protocol through per-path
 * handlers, while RawServer sends fixed or computed bytes so that malformed, oversized and
 * refusing replies can be staged. Tests with a blocked read or dial use a second thread to close
 * or cancel. Errors are true when something failed, so EXPECT_FALSE on a call means that it
 * succeeded.
 */
#include "platform/ws/ws.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "tests/fake/certs.h"
#include "tests/fake/old_tls.h"
#include "tests/fake/ws_server.h"
#include "tests/support/net.h"
#include "tests/support/raw_server.h"
#include "tests/support/slow_lookup.h"

namespace {

// Returns on the first failed read or write, which is how the handler ends once the client closes.
// Messages go back whole, type included, so a caller can compare both.
void Echo(const fake::RecordedRequest&, fake::WsPeer& peer) {
  while (true) {
    auto m = peer.Read();
    if (!m.ok()) return;
    if (peer.Write(*m)) return;
  }
}

TEST(WsTest, DialSendsPathByteForByteWithHeadersAndEchoes) {
  fake::WsServer srv;
  // The doubled slash here and the %2F in the query would both change if the dialer normalised or
  // decoded the URL; the target check below catches either.
  srv.Handle("//stacks/s1/services/v1/run", Echo);
  ws::DialOptions opts;
  opts.headers.Set("Authorization", "Bearer ");
  auto d = ws::Dial(context::Background(), srv.URL() + "//stacks/s1/services/v1/run?x=%2F", opts);
  ASSERT_FALSE(d.err) << d.err.message();
  ASSERT_TRUE(d.conn);
  ASSERT_TRUE(d.response.has_value());
  EXPECT_EQ(d.response->status_code, 101);
  auto req = srv.Requests().at(0);
  EXPECT_EQ(req.target, "//stacks/s1/services/v1/run?x=%2F");
  EXPECT_EQ(req.headers.Get("Host"), srv.HostPort());
  // Only the prefix is compared here. That the blank after "Bearer" really goes out is checked on
  // the raw request head in UpgradeRepliesTakeTheHeaderLimitOfEveryReply.
  EXPECT_TRUE(req.headers.Get("Authorization").starts_with("Bearer"));
  EXPECT_FALSE(req.headers.Has("Sec-WebSocket-Protocol"));
  // Comparing the whole list also proves that the field is sent once, not merely that one of its
  // values matches.
  EXPECT_EQ(req.headers.Values("User-Agent"), std::vector<std::string>{"tolv"});

  for (auto type : {ws::MessageType::kBinary, ws::MessageType::kText}) {
    // The sizes cover an empty message, one with an embedded NUL (the explicit length 3 keeps it
    // from ending at "a"), and 70000 bytes, which is more than a 16-bit frame length of at most
    // 65535 can express.
    for (std::string data : {std::string(), std::string("a\0b", 3), std::string(70000, 'z')}) {
      ASSERT_FALSE(d.conn->WriteMessage(type, data));
      auto back = d.conn->ReadMessage();
      ASSERT_TRUE(back.ok()) << back.error().message();
      EXPECT_EQ(back->type, type);
      // A plain comparison that prints the size keeps a mismatch from dumping 70000 bytes into the
      // log, as EXPECT_EQ would.
      EXPECT_TRUE(back->data == data) << data.size();
    }
  }
  EXPECT_FALSE(d.conn->Close());
  // Closing again is no error, so callers may close on several paths; a read after it fails with a
  // fixed message.
  EXPECT_FALSE(d.conn->Close());
  EXPECT_EQ(d.conn->ReadMessage().error().message(), "websocket: use of closed connection");
}

TEST(WsTest, RefusedHandshakeCarriesTheServersReply) {
  fake::WsServer srv;
  srv.Refuse("/run", 403, "not yours");
  // A refusal fills two results at once: err holds the typed error with status and body in its
  // text, and response holds the same reply for callers that want its parts. Only conn stays
  // empty.
  auto d = ws::Dial(context::Background(), srv.URL() + "/run");
  ASSERT_TRUE(d.err);
  EXPECT_EQ(d.err.message(), "websocket: bad handshake: 403 Forbidden: not yours");
  ASSERT_NE(d.err.As<ws::BadHandshakeError>(), nullptr);
  EXPECT_EQ(d.err.As<ws::BadHandshakeError>()->status_code(), 403);
  ASSERT_TRUE(d.response.has_value());
  EXPECT_EQ(d.response->status_code, 403);
  EXPECT_EQ(d.response->body, "not yours");
  EXPECT_FALSE(d.conn);
}

TEST(WsTest, OnlyWsSchemesAndCleanHeaders) {
  // The first three URLs fail on their scheme or missing host. The last is well formed, and its
  // wanted text is a header error, not a connection error, so the value must be checked before the
  // address matters: a CR LF inside it would start a new line in the request.
  struct Case {
    std::string url;
    std::string header_value;
    std::string want;
  } cases[] = {
      {"http://127.0.0.1:1/x", "", "malformed ws or wss URL"},
      {"file:///x", "", "malformed ws or wss URL"},
      {"ws:///x", "", "malformed ws or wss URL"},
      {"ws://127.0.0.1:1/x", "a\r\nb", R"(net/http: invalid header field value for "X")"},
  };
  for (const auto& c : cases) {
    ws::DialOptions opts;
    // An empty header_value means that no field is set, which keeps the URL cases free of header
    // effects.
    if (!c.header_value.empty()) opts.headers.Set("X", c.header_value);
    auto d = ws::Dial(context::Background(), c.url, opts);
    EXPECT_EQ(d.err.message(), c.want) << c.url;
  }
}

TEST(WsTest, CloseFramesDropsAndLocalCloseEndReads) {
  fake::WsServer srv;
  srv.Handle("/bye", [](const auto&, fake::WsPeer& p) { (void)p.Close(1000, "bye"); });
  srv.Handle("/drop", [](const auto&, fake::WsPeer& p) { p.Drop(); });
  // The read keeps the handler, and so the connection, alive until the client goes. Nothing but
  // the local Close can then end the client's read.
  srv.Handle("/hold", [](const auto&, fake::WsPeer& p) { (void)p.Read(); });

  auto bye = ws::Dial(context::Background(), srv.URL() + "/bye");
  ASSERT_FALSE(bye.err);
  auto r1 = bye.conn->ReadMessage();
  ASSERT_FALSE(r1.ok());
  EXPECT_EQ(r1.error().message(), "websocket: close 1000 (normal): bye");
  ASSERT_NE(r1.error().As<ws::CloseError>(), nullptr);

  auto drop = ws::Dial(context::Background(), srv.URL() + "/drop");
  ASSERT_FALSE(drop.err);
  auto r2 = drop.conn->ReadMessage();
  ASSERT_FALSE(r2.ok());
  ASSERT_NE(r2.error().As<ws::CloseError>(), nullptr) << r2.error().message();
  // Code 1006 is reserved for a connection that ended without a close frame and never travels on
  // the wire, so the client has to supply it itself.
  EXPECT_EQ(r2.error().As<ws::CloseError>()->code(), 1006);

  auto hold = ws::Dial(context::Background(), srv.URL() + "/hold");
  ASSERT_FALSE(hold.err);
  std::thread closer([&] {
    // The pause makes it likely that the read is already blocked when Close runs. If Close wins
    // the race, the read still has to fail, so the outcome doesn't depend on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)hold.conn->Close();
  });
  auto r3 = hold.conn->ReadMessage();
  closer.join();
  EXPECT_FALSE(r3.ok());
}

// Bounds each wait at 20 seconds so that a hang shows up as a failed assertion. It expects futures
// started with launch::async: a deferred one reports neither ready nor timeout and would count as
// not ready.
template <class T>
bool Ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
}

// Runs at scope end, also when an assertion leaves early.
struct OnExit {
  // Must be set and must not throw, because it runs inside a destructor, where an escaping
  // exception ends the process.
  std::function<void()> f;
  ~OnExit() { f(); }
};

// A peer that stops reading answers neither our data nor our close frame:
// Close must give up on it in bounded time, and the read waiting on another
// thread (and a write stuck on full buffers) must fail with it.
TEST(WsTest, CloseEndsWhenThePeerStopsReading) {
  const auto& certs = fake::TestCerts::Get();
  struct Case {
    bool tls;
    bool fill;  // a writer fills the buffers until its write blocks
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tls " << c.tls << " fill " << c.fill);
    // A promise can be fulfilled only once, so every case makes its own. The handler gets a
    // shared_future because it captures a copy of it.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    fake::ServerOptions so;
    // Without a key pair the server keeps its default options, which give the plain cases; URL()
    // then supplies the address for both kinds.
    if (c.tls) so = {certs.localhost.cert_file, certs.localhost.key_file};
    fake::WsServer srv(so);
    srv.Handle("/deaf", [opened](const auto&, fake::WsPeer&) {
      (void)opened.wait_for(std::chrono::seconds(60));
    });
    ws::DialOptions opts;
    opts.ca_file = certs.ca_file;
    // Far below the 20 seconds that Ready allows, so a Close that waits on the peer without limit
    // is told apart from one that gives up.
    opts.close_timeout = std::chrono::milliseconds(200);
    auto d = ws::Dial(context::Background(), srv.URL() + "/deaf", opts);
    ASSERT_FALSE(d.err) << d.err.message();

    std::atomic<int> writes{0};
    std::future<errors::Error> writer;
    if (c.fill) {
      writer = std::async(std::launch::async, [&] {
        std::string chunk(256 << 10, 'w');
        // Up to 4000 chunks of 256 KiB, 1000 MiB in total, is meant to be more than the socket
        // buffers take. If all of it goes through, the error returned below fails the message
        // check at the end.
        for (int i = 0; i < 4000; ++i) {
          if (auto err = d.conn->WriteMessage(ws::MessageType::kBinary, chunk)) return err;
          ++writes;
        }
        return errors::New("the peer took everything");
      });
      // Until the count stands still: the write is then waiting.
      int last = -1;
      // Stops after five samples in a row, 20 ms apart, equal to the one before. Starting last at
      // -1 keeps the first sample from counting as still, and the cap of 1000 rounds ends the loop
      // after about 20 seconds if the count keeps moving.
      for (int still = 0, i = 0; still < 5 && i < 1000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int now = writes;
        still = now == last ? still + 1 : 0;
        last = now;
      }
    }
    auto reader = std::async(std::launch::async, [&] { return d.conn->ReadMessage(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the read is likely waiting
    auto closed = std::async(std::launch::async, [&] { return d.conn->Close(); });
    // Lets the peer go (and with it whatever still waits) before the futures
    // wait for their tasks.
    OnExit release{[&] { gate.set_value(); }};

    // The order matters: Close is awaited first because it is what frees the reader and the
    // writer. An assertion that leaves early destroys release before the futures, whose
    // destructors block until their tasks finish.
    ASSERT_TRUE(Ready(closed));
    // Giving up on a silent peer still counts as a successful close; the timeout isn't reported to
    // the caller.
    EXPECT_FALSE(closed.get());
    ASSERT_TRUE(Ready(reader));
    auto r = reader.get();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "websocket: use of closed connection");
    if (c.fill) {
      ASSERT_TRUE(Ready(writer));
      EXPECT_EQ(writer.get().message(), "websocket: use of closed connection");
    }
    EXPECT_FALSE(d.conn->Close());
  }
}

TEST(WsTest, OneReaderAndOneWriterAtOnceAndPingsAnswered) {
  fake::WsServer srv;
  srv.Handle("/pump", [](const auto&, fake::WsPeer& p) {
    for (int i = 0; i < 200; ++i) {
      // Pings go out before messages 0, 50, 100 and 150, in between the echoes. The client sees
      // none of them as a message, since the loop below expects the numbers without a gap.
      if (i % 50 == 0 && p.Ping("hi")) return;
      auto m = p.Read();
      if (!m.ok() || p.Write(*m)) return;
    }
  });
  auto d = ws::Dial(context::Background(), srv.URL() + "/pump");
  ASSERT_FALSE(d.err);
  // Writes run on this thread while the test thread reads, so the connection is used in both
  // directions at once. Both sides count to 200, and the echo keeps the order, so message n must
  // come back as n.
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) {
      if (d.conn->WriteMessage(ws::MessageType::kBinary, std::to_string(i))) return;
    }
  });
  int got = 0;
  for (; got < 200; ++got) {
    auto m = d.conn->ReadMessage();
    ASSERT_TRUE(m.ok()) << m.error().message();
    ASSERT_EQ(m->data, std::to_string(got));
  }
  writer.join();
  EXPECT_EQ(got, 200);
}

TEST(WsTest, ReadLimitBoundsOneMessage) {
  fake::WsServer srv;
  srv.Handle("/big", [](const auto&, fake::WsPeer& p) {
    (void)p.Write({false, std::string(5000, 'x')});
    (void)p.Read();
  });
  ws::DialOptions opts;
  // The 5000-byte message is over this limit, so the read must fail instead of returning the first
  // 4096 bytes.
  opts.read_limit = 4096;
  auto d = ws::Dial(context::Background(), srv.URL() + "/big", opts);
  ASSERT_FALSE(d.err);
  auto m = d.conn->ReadMessage();
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().message(), "websocket: read limit exceeded");
}

TEST(WsTest, CertificatesAreChecked) {
  const auto& certs = fake::TestCerts::Get();
  struct Case {
    fake::KeyPair served;
    std::string host;
    bool ok;
  } cases[] = {
      {certs.localhost, "localhost", true},
      {certs.localhost, "127.0.0.1", true},
      {certs.other_name, "localhost", false},
      {certs.self_signed, "localhost", false},
  };
  for (const auto& c : cases) {
    fake::WsServer srv({c.served.cert_file, c.served.key_file});
    srv.Handle("/e", Echo);
    ws::DialOptions opts;
    opts.ca_file = certs.ca_file;
    // The URL is put together by hand because the host has to vary while the port stays that of
    // the server.
    auto d = ws::Dial(context::Background(),
                      "wss://" + c.host + ":" + std::to_string(srv.port()) + "/e", opts);
    EXPECT_EQ(!d.err, c.ok) << c.served.cert_file << " " << c.host << " " << d.err.message();
    if (d.conn) {
      ASSERT_FALSE(d.conn->WriteMessage(ws::MessageType::kBinary, "tls"));
      EXPECT_EQ(d.conn->ReadMessage()->data, "tls");
    }
  }
}

// A listener that never answers: the handshake waits until its limit or the
// context ends it.
class SilentListener {
 public:
  // Nothing accepts on this socket, yet the kernel completes connections to a listening one. The
  // dial therefore gets past TCP and waits for a reply to its handshake.
  SilentListener() {
    auto listener = testsupport::ListenLoopback();
    fd_ = listener.fd;
    port_ = listener.port;
  }
  ~SilentListener() { close(fd_); }
  std::string URL() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  // Owned by this object and closed in the destructor; until then the port stays taken.
  int fd_ = -1;
  int port_ = 0;
};

TEST(WsTest, HandshakeLimitAndCancellation) {
  SilentListener silent;
  ws::DialOptions opts;
  opts.handshake_timeout = std::chrono::milliseconds(100);
  auto timed = ws::Dial(context::Background(), silent.URL(), opts);
  EXPECT_EQ(timed.err.message(), "websocket: opening handshake timed out");

  auto [ctx, cancel] = context::WithCancel(context::Background());
  // The thread holds its own copy of cancel. The dial below sets no handshake limit of its own,
  // and its error must name the context, not the timeout.
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  auto cancelled = ws::Dial(ctx, silent.URL());
  canceller.join();
  EXPECT_EQ(cancelled.err.message(), "context canceled");
}

// The handshake limit and cancel also end a name lookup that hangs.
TEST(WsTest, HandshakeLimitAndCancellationEndASlowLookup) {
  ws::DialOptions opts;
  opts.handshake_timeout = std::chrono::milliseconds(200);
  auto timed = ws::Dial(context::Background(), "ws://timed.slow.invalid/", opts);
  // Asked after Dial has returned: the lookup is still hanging, so the dial left it behind instead
  // of waiting for it. The second half uses another host name so that the two lookups can't be
  // confused.
  EXPECT_TRUE(testsupport::AwaitLookupPending("timed.slow.invalid"));
  EXPECT_EQ(timed.err.message(), "websocket: opening handshake timed out");

  auto [ctx, cancel] = context::WithCancel(context::Background());
  // Cancelled while the lookup hangs, once it has begun.
  std::thread canceller([cancel = cancel] {
    testsupport::AwaitLookupPending("cancel.slow.invalid");
    cancel();
  });
  auto cancelled = ws::Dial(ctx, "wss://cancel.slow.invalid/");
  EXPECT_TRUE(testsupport::LookupPending("cancel.slow.invalid"));
  canceller.join();
  EXPECT_EQ(cancelled.err.message(), "context canceled");
}

// A host that decodes to a blank is refused before anything is sent.
TEST(WsTest, HostWithABlankIsRefused) {
  // In the URL, %25 stands for the percent sign before the zone and %20 for a blank, so the host
  // decodes to "fe80::1%a b".
  auto d = ws::Dial(context::Background(), "ws://[fe80::1%25a%20b]/");
  EXPECT_EQ(d.err.message(),
            "websocket: invalid host \"[fe80::1%a b]\": control character or blank");
}

// Whatever ends a dial before the upgrade says what it was; a reply that
// refuses the upgrade says what it said.
TEST(WsTest, DialFailuresSayWhatFailed) {
  // The quoted body is cut at 200 bytes: the 11 bytes up to the "m" plus 189 of the 300 x's, then
  // "...". The escape byte is shown as the text \x1b, so a server's page can't send control
  // sequences to a terminal.
  const std::string page = "<html>\x1b[31m" + std::string(300, 'x');
  // An empty reply and a cut status line give different messages. The 301 is reported with its
  // Location and isn't followed, and the 404 without a body ends after its reason, with no
  // trailing colon.
  struct Case {
    std::string reply, want;
    int status;  // of the response handed back; 0: none
  } cases[] = {
      {"", "websocket: server closed the connection without a reply to the upgrade", 0},
      {"HTTP/1.1 101 Switching Proto", "websocket: unexpected EOF in the reply to the upgrade", 0},
      {"HTTP/1.1 301 Moved Permanently\r\nLocation: https://x.example/run\r\n"
       "Content-Length: 5\r\n\r\nmoved",
       "websocket: bad handshake: 301 Moved Permanently (Location: https://x.example/run): moved",
       301},
      {"HTTP/1.1 502 Bad Gateway\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" +
           page,
       "websocket: bad handshake: 502 Bad Gateway: <html>\\x1b[31m" + std::string(189, 'x') + "...",
       502},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
       "websocket: bad handshake: 404 Not Found", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 40));
    testsupport::RawServer srv(c.reply);
    auto d = ws::Dial(context::Background(), "ws://" + srv.HostPort() + "/run");
    EXPECT_EQ(d.err.message(), c.want);
    EXPECT_EQ(d.response ? d.response->status_code : 0, c.status);
    // The typed error and the response go together here: both exist exactly when a complete
    // refusing reply arrived.
    EXPECT_EQ(d.err.As<ws::BadHandshakeError>() != nullptr, c.status != 0);
    EXPECT_FALSE(d.conn);
  }

  int port;
  {
    testsupport::RawServer gone("");
    port = std::stoi(gone.HostPort().substr(10));
  }
  const std::string at = "127.0.0.1:" + std::to_string(port);
  auto refused = ws::Dial(context::Background(), "ws://" + at + "/run");
  EXPECT_EQ(refused.err.message(), "websocket: dial tcp " + at + ": Connection refused");
  EXPECT_FALSE(refused.response);

  fake::OldTlsServer old;
  ws::DialOptions trusting;
  trusting.ca_file = fake::TestCerts::Get().ca_file;
  auto outdated = ws::Dial(context::Background(), "wss://" + old.HostPort() + "/run", trusting);
  EXPECT_EQ(outdated.err.message(),
            "websocket: tls: the server offers no TLS version of 1.2 or later (older ones are "
            "refused)");
  EXPECT_EQ(old.bytes_received(), 0u);

  fake::WsServer self_signed(
      {fake::TestCerts::Get().self_signed.cert_file, fake::TestCerts::Get().self_signed.key_file});
  auto untrusted =
      ws::Dial(context::Background(), "wss://localhost:" + std::to_string(self_signed.port()) + "/",
               trusting);
  // Only the start is compared, since the reason after it is the TLS library's wording.
  EXPECT_EQ(untrusted.err.message().rfind("websocket: tls: certificate verify failed: ", 0), 0u)
      << untrusted.err.message();
  EXPECT_FALSE(untrusted.response);
}

// The reply to the upgrade may carry as large a header block as any reply
// (fronts add long policies, cookies and sign-on fields), and is refused
// only past 1 MiB; the accept it carries is checked as before. The fields
// of the request go as the caller gave them: an empty token still sends
// its blank after "Bearer".
TEST(WsTest, UpgradeRepliesTakeTheHeaderLimitOfEveryReply) {
  fake::WsServer srv;
  srv.Handle("/run", Echo);
  // A value of a little over 9 KiB, past the 8 KiB that is a common limit for a whole header
  // block.
  const std::string policy = "default-src 'self'; " + std::string(9 << 10, 'p');
  srv.AddUpgradeField("Content-Security-Policy", policy);
  auto d = ws::Dial(context::Background(), srv.URL() + "/run");
  ASSERT_FALSE(d.err) << d.err.message();
  ASSERT_TRUE(d.response.has_value());
  EXPECT_EQ(d.response->headers.Get("Content-Security-Policy"), policy);
  // An echo after the large reply shows that the reader stopped exactly at the end of the headers,
  // with the frames that follow intact.
  ASSERT_FALSE(d.conn->WriteMessage(ws::MessageType::kText, "after a large upgrade"));
  auto back = d.conn->ReadMessage();
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->data, "after a large upgrade");
  EXPECT_FALSE(d.conn->Close());

  // Each padding line is 4009 bytes, so 262 of them pass 1 MiB. Every field stays far below 64
  // KiB, so it is the limit on the block that trips, not the one on a single field.
  std::string huge = "HTTP/1.1 101 Switching Protocols\r\n";
  while (huge.size() <= (1u << 20)) huge += "X-Pad: " + std::string(4000, 'x') + "\r\n";
  struct Case {
    std::string reply, want;
    int status;
  } cases[] = {
      {huge + "\r\n", "websocket: malformed HTTP response: header limit exceeded", 0},
      {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Accept: c29tZXRoaW5nIGVsc2U=\r\n\r\n",
       "websocket: The WebSocket handshake Sec-WebSocket-Accept field is invalid", 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    testsupport::RawServer raw(c.reply);
    ws::DialOptions opts;
    opts.headers.Set("Authorization", "Bearer ");
    auto refused = ws::Dial(context::Background(), "ws://" + raw.HostPort() + "/run", opts);
    EXPECT_EQ(refused.err.message(), c.want);
    // The oversized block yields no response, while the reply with a wrong accept value is
    // complete and is handed back with its 101, though the dial fails.
    EXPECT_EQ(refused.response ? refused.response->status_code : 0, c.status);
    EXPECT_FALSE(refused.conn);
    EXPECT_NE(raw.Head().find("\r\nAuthorization: Bearer \r\n"), std::string::npos) << raw.Head();
  }
}

// The 101 that accepts the key of a request head, with extra field lines.
std::string AcceptingReply(const std::string& head, const std::string& fields) {
  static constexpr std::string_view kField = "Sec-WebSocket-Key: ";
  // The head must contain the field in exactly this spelling, since the search is case-sensitive
  // and its result is used directly.
  size_t at = head.find(kField) + kField.size();
  // The accept value is computed from the key's base64 text as sent, not from its decoded bytes,
  // followed by the fixed GUID of RFC 6455.
  std::string in =
      head.substr(at, head.find("\r\n", at) - at) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char sha[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), sha);
  // A SHA-1 digest of 20 bytes encodes to 28 base64 characters, and EVP_EncodeBlock adds a NUL,
  // which the cast to a C string below relies on.
  unsigned char accept[29];
  EVP_EncodeBlock(accept, sha, SHA_DIGEST_LENGTH);
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
         fields + "Sec-WebSocket-Accept: " + reinterpret_cast<const char*>(accept) + "\r\n\r\n";
}

// One field of the reply to the upgrade, of a refusal and of a proxy's
// answer to CONNECT may be 64 KiB, name or value, and not a byte more:
// past that the dial fails with the limit's words, never in Beast's own
// store of fields (which throws past 16 bits and took the process down).
TEST(WsTest, OneFieldOfAnyReplyIsBoundTo64KiB) {
  constexpr size_t kLimit = 64 << 10;
  const std::string too_large = "websocket: response header field over 64 KiB";
  // n is the length of the value alone; name, colon and line end don't count towards the limit.
  // The limit itself, 65536, must pass although it is already one more than 16 bits can hold.
  auto padding = [](size_t n) { return "X-Padding: " + std::string(n, 'p') + "\r\n"; };
  struct Case {
    std::string reply;  // 101 (accepting), 403 or CONNECT
    std::string fields;
    bool refused;
  } cases[] = {
      {"101", padding(kLimit - 1), false},
      {"101", padding(kLimit), false},
      {"101", padding(kLimit + 1), true},
      {"101", padding(70000), true},
      {"101", "X-" + std::string(kLimit + 1, 'n') + ": v\r\n", true},
      // Many fields at the limit fit in the block's 1 MiB.
      {"101",
       [&] {
         std::string f;
         // 15 fields of 64 KiB make 960 KiB, which leaves room for their names and the protocol's
         // own fields under 1 MiB.
         for (int i = 0; i < 15; ++i)
           f += "X-P" + std::to_string(i) + ": " + std::string(kLimit, 'p') + "\r\n";
         return f;
       }(),
       false},
      {"403", padding(kLimit - 1), false},
      {"403", padding(kLimit), false},
      {"403", padding(kLimit + 1), true},
      {"403", padding(70000), true},
      {"CONNECT", padding(kLimit), false},
      {"CONNECT", padding(kLimit + 1), true},
      {"CONNECT", padding(70000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + " with " + std::to_string(c.fields.size()) + " bytes of fields");
    // The reply is built per request because the accept value depends on the key in the head.
    // Capturing c by reference works since the server ends with the iteration.
    testsupport::RawServer raw([&c](const std::string& head) {
      if (c.reply == "101") return AcceptingReply(head, c.fields);
      if (c.reply == "403") {
        return "HTTP/1.1 403 Forbidden\r\n" + c.fields + "Content-Length: 9\r\n\r\nnot yours";
      }
      return "HTTP/1.1 200 Connection established\r\n" + c.fields + "\r\n";
    });
    // Only the CONNECT cases fill this, so the other dials go straight to the server. It is
    // declared after raw and therefore destroyed first.
    std::optional<testsupport::ScopedEnv> proxy;
    std::string url = "ws://" + raw.HostPort() + "/run";
    if (c.reply == "CONNECT") {
      proxy.emplace("HTTP_PROXY", raw.URL());
      // A name under .example doesn't resolve, so the dial can get anywhere only by leaving the
      // host to the proxy.
      url = "ws://api.example/run";
    }
    auto d = ws::Dial(context::Background(), url);
    if (c.refused) {
      EXPECT_EQ(d.err.message(), c.reply == "CONNECT" ? "websocket: proxy " + raw.HostPort() +
                                                            ": response header field over 64 KiB"
                                                      : too_large);
      EXPECT_FALSE(d.response);
      EXPECT_FALSE(d.conn);
      continue;
    }
    // The error wanted here is about the upgrade, which comes after the tunnel: reaching it proves
    // that the proxy's large field was accepted.
    if (c.reply == "CONNECT") {
      // Through the tunnel to the proxy, which has closed its side.
      EXPECT_EQ(d.err.message(),
                "websocket: server closed the connection without a reply to the upgrade");
      continue;
    }
    ASSERT_TRUE(d.response);
    // Every field whole: the protocol's own (or Content-Length) and the padding.
    const auto extra = static_cast<size_t>(std::count(c.fields.begin(), c.fields.end(), '\n'));
    // Three fields belong to the 101 (Upgrade, Connection and the accept value), one to the 403
    // (Content-Length).
    EXPECT_EQ(d.response->headers.fields().size(), extra + (c.reply == "101" ? 3 : 1));
    if (c.fields.starts_with("X-Padding")) {
      // "X-Padding: " takes 11 characters and the line end 2, so dropping 13 leaves the value
      // alone.
      EXPECT_EQ(d.response->headers.Get("X-Padding"), c.fields.substr(11, c.fields.size() - 13));
    }
    if (c.reply == "403") {
      EXPECT_EQ(d.err.message(), "websocket: bad handshake: 403 Forbidden: not yours");
      continue;
    }
    ASSERT_FALSE(d.err) << d.err.message();
    ASSERT_TRUE(d.conn);
    EXPECT_FALSE(d.conn->Close());
  }
}

// A proxy that refuses the tunnel, or cannot be reached, is named.
TEST(WsTest, ProxyFailuresNameTheProxy) {
  testsupport::RawServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
  {
    // The variable follows the scheme of the URL dialled: HTTPS_PROXY serves wss here, HTTP_PROXY
    // serves ws below. The inner block ends this setting before the second one is made.
    testsupport::ScopedEnv env("HTTPS_PROXY", "http://" + proxy.HostPort());
    auto d = ws::Dial(context::Background(), "wss://api.example/run");
    EXPECT_EQ(d.err.message(), "websocket: proxy refused the tunnel: 403 Forbidden");
    // The 403 came from the proxy and not from the server dialled, so it appears in the error text
    // but not as a response.
    EXPECT_FALSE(d.response);
  }
  int port;
  {
    testsupport::RawServer gone("");
    port = std::stoi(gone.HostPort().substr(10));
  }
  const std::string at = "127.0.0.1:" + std::to_string(port);
  // The proxy URL carries a user and password, while the message wanted below names only host and
  // port, so credentials don't reach error texts.
  testsupport::ScopedEnv env("HTTP_PROXY", "http://user:hidden@" + at);
  auto d = ws::Dial(context::Background(), "ws://api.example/run");
  EXPECT_EQ(d.err.message(),
            "websocket: proxy " + at + ": dial tcp " + at + ": Connection refused");
}

}  // namespace
