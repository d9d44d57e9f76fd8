// The HTTP client on its WinHTTP back-end, against canned replies on
// 127.0.0.1: what goes on the wire, what comes back, and what is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/loopback_win_test.h"

namespace {

using namespace std::chrono_literals;

// Answers every connection with fixed bytes and keeps each request (head
// and body) it got. A held server keeps the connection open after its
// reply until the test ends.
class RawServer {
 public:
  explicit RawServer(std::string reply, bool hold = false)
      : reply_(std::move(reply)),
        srv_([this, hold](SOCKET c, const std::shared_future<void>& released) {
          std::string body;
          std::string head = loopback::ReadHead(c, &body);
          {
            std::lock_guard lock(mu_);
            heads_.push_back(head);
            bodies_.push_back(body);
          }
          loopback::SendAll(c, reply_);
          if (hold) (void)released.wait_for(30s);
          loopback::Finish(c);
        }) {}

  std::string URL() const { return srv_.URL(); }
  std::string Address() const { return srv_.Address(); }
  std::string Head() const {
    std::lock_guard lock(mu_);
    return heads_.empty() ? "" : heads_.back();
  }
  std::string Body() const {
    std::lock_guard lock(mu_);
    return bodies_.empty() ? "" : bodies_.back();
  }
  size_t Count() const {
    std::lock_guard lock(mu_);
    return heads_.size();
  }

 private:
  std::string reply_;
  mutable std::mutex mu_;
  std::vector<std::string> heads_, bodies_;
  loopback::Server srv_;  // last: its thread goes first
};

errors::Result<http::Response> Get(const std::string& url, http::Headers headers = {},
                                   const http::Client& client = http::DefaultClient()) {
  return client.Do(context::Background(), {"GET", url, std::move(headers), std::nullopt});
}

// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    SetEnvironmentVariableA(name, value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableA(name_, nullptr); }

 private:
  const char* name_;
};

// Only the caller's fields go out, beside Host and the body's length; the
// body arrives whole, also when it takes many writes.
TEST(HttpWinTest, RequestsWithAndWithoutBodies) {
  struct Case {
    std::string method;
    http::RequestBody body;
    std::string want_length;  // "" for none
  } cases[] = {
      {"GET", std::nullopt, ""},    {"POST", "name=value", "10"},
      {"POST", std::nullopt, "0"},  {"PUT", std::string(3 << 20, 'x'), std::to_string(3 << 20)},
      {"DELETE", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.want_length);
    RawServer srv(
        "HTTP/1.1 201 Created\r\nContent-Length: 4\r\nX-Reply: a\r\nX-Reply: b\r\n\r\ndone");
    auto resp = http::DefaultClient().Do(
        context::Background(), {c.method, srv.URL() + "/up?x=1", {{"X-Mine", "m"}}, c.body});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, 201);
    EXPECT_EQ(resp->status, "201 Created");
    EXPECT_EQ(resp->proto, "HTTP/1.1");
    EXPECT_EQ(resp->headers.Values("X-Reply"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(*http::ReadBody(*resp), "done");
    // WinHTTP says it keeps the connection; nothing else is its own.
    std::string want = c.method + " /up?x=1 HTTP/1.1\r\nHost: " + srv.Address() +
                       "\r\nConnection: Keep-Alive\r\nX-Mine: m\r\n" + "User-Agent: tolv\r\n";
    if (!c.want_length.empty()) want += "Content-Length: " + c.want_length + "\r\n";
    EXPECT_EQ(srv.Head(), want + "\r\n");
    EXPECT_EQ(srv.Body(), *c.body);
  }
}

// Blanks and bytes past ASCII go out percent-encoded; what is escaped
// stays as written, and "//" and dot segments are not touched.
TEST(HttpWinTest, RequestTargetGoesOutAsWritten) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/a b HTTP/1.0", "/a%20b%20HTTP/1.0"},
      {"/caf\xC3\xA9?q=\xC3\xBC x&r=%20", "/caf%C3%A9?q=%C3%BC%20x&r=%20"},
      {"//x%2Fy/./../z?startAt=2021-03-04T05%3A06", "//x%2Fy/./../z?startAt=2021-03-04T05%3A06"},
  };
  for (const auto& c : cases) {
    RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto resp = Get(srv.URL() + c.path);
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_TRUE(srv.Head().starts_with("GET " + c.want + " HTTP/1.1\r\n")) << srv.Head();
  }
}

// WinHTTP follows nothing itself: the shared policy sees each hop, drops
// credentials on the way to another host, turns a POST into a GET on 303,
// and stops loops.
TEST(HttpWinTest, RedirectsFollowTheClientsPolicy) {
  RawServer landing("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nlanded");
  RawServer away("HTTP/1.1 303 See Other\r\nLocation: " + landing.URL() +
                 "/land\r\nContent-Length: 0\r\n\r\n");
  auto resp = http::DefaultClient().Do(
      context::Background(),
      {"POST", away.URL() + "/form", {{"Authorization", "Bearer t"}}, std::string("a=b")});
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->url, landing.URL() + "/land");
  EXPECT_EQ(*http::ReadBody(*resp), "landed");
  EXPECT_EQ(landing.Head(), "GET /land HTTP/1.1\r\nHost: " + landing.Address() +
                                "\r\nConnection: Keep-Alive\r\nUser-Agent: tolv\r\n\r\n");
  EXPECT_EQ(away.Count(), 1u);

  RawServer loop("HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\n\r\n");
  auto looped = Get(loop.URL() + "/loop");
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().message(),
            "Get \"" + loop.URL() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(loop.Count(), 10u);

  http::ClientOptions o;
  o.redirect_policy = [](const http::Redirect&) { return errors::New("redirect-detected"); };
  RawServer refused("HTTP/1.1 302 Found\r\nLocation: https://app.example/done?x=1\r\n\r\n");
  auto stopped = Get(refused.URL() + "/activate", {}, http::Client(o));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message(), R"(Get "https://app.example/done?x=1": redirect-detected)");
  auto* re = stopped.error().As<http::RequestError>();
  ASSERT_NE(re, nullptr);
  ASSERT_TRUE(re->refused_redirect().has_value());
  EXPECT_EQ(re->refused_redirect()->status_code, 302);
}

// Replies that would be misread are refused: a header block past 1 MiB
// and codings other than chunked. A bigger block than WinHTTP takes by
// default still comes through.
TEST(HttpWinTest, RepliesThatCannotBeReadRight) {
  auto fields = [](int n) {
    std::string h;
    for (int i = 0; i < n; ++i)
      h += "X-F" + std::to_string(i) + ": " + std::string(1000, 'a') + "\r\n";
    return h;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    std::string name, reply, want;  // want: the error, or "body=" and the body
  } cases[] = {
      {"600 KiB of fields", ok + "Content-Length: 2\r\n" + fields(600) + "\r\nok", "body=ok"},
      {"over 1 MiB of fields", ok + "Content-Length: 2\r\n" + fields(1100) + "\r\nok",
       "http: response headers too large (over 1 MiB, or a folded field over 4 KiB)"},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n3\r\n!!!\r\n0\r\n\r\n",
       "body=ok!!!"},
      {"gzip", ok + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       R"(http: unsupported Transfer-Encoding "gzip")"},
      {"chunked twice", ok + "Transfer-Encoding: chunked, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Transfer-Encoding "chunked, chunked")"},
      {"two fields",
       ok + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Transfer-Encoding "gzip, chunked")"},
      {"body to the end", "HTTP/1.0 200 OK\r\n\r\nuntil the end", "body=until the end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv(c.reply);
    auto resp = Get(srv.URL() + "/");
    std::string got;
    if (!resp.ok()) {
      got = resp.error().message();
    } else {
      auto body = http::ReadBody(*resp);
      got = body.ok() ? "body=" + *body : "Get \"" + srv.URL() + "/\": " + body.error().message();
    }
    EXPECT_EQ(got, c.want.starts_with("body=") ? c.want : "Get \"" + srv.URL() + "/\": " + c.want);
  }
}

// One field past 64 KiB is refused, as on the Beast back-end, where the
// stack hands the field over whole. Wine's WinHTTP keeps only the first
// 1460 bytes of a header line and drops the rest: there the reply is taken
// with the field cut, and a field past the limit never comes through
// whole either way.
TEST(HttpWinTest, OneFieldPast64KiBIsRefused) {
  constexpr size_t kLimit = 64 << 10;
  for (size_t n : {kLimit, kLimit + 1, size_t{70000}}) {
    SCOPED_TRACE(n);
    RawServer srv("HTTP/1.1 200 OK\r\nX-Padding: " + std::string(n, 'p') +
                  "\r\nContent-Length: 2\r\n\r\nok");
    auto resp = Get(srv.URL() + "/");
    if (!resp.ok()) {
      EXPECT_GT(n, kLimit);
      EXPECT_EQ(resp.error().message(),
                "Get \"" + srv.URL() + "/\": http: response header field over 64 KiB");
      continue;
    }
    const size_t kept = resp->headers.Get("X-Padding").size();
    if (n > kLimit) {
      EXPECT_LT(kept, 1460u);
    } else {
      EXPECT_TRUE(kept == n || kept < 1460) << kept;
    }
    EXPECT_EQ(*http::ReadBody(*resp), "ok");
  }
}

// A body cut short of its length is an error, not a clean end.
TEST(HttpWinTest, CutBodyIsAnError) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
  auto resp = Get(srv.URL() + "/short");
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  auto body = http::ReadBody(*resp);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message(), "unexpected EOF");
}

// A read that waits for bytes that never come ends on Close from another
// thread, on cancel, and at the limits; a limit is a LimitError.
TEST(HttpWinTest, BlockedReadsEndOnCloseCancelAndLimits) {
  enum How { kClose, kCancel, kTotal, kIdle, kFloor };
  struct Case {
    How how;
    std::string want;
  } cases[] = {
      {kClose, "http: read on closed response body"},
      {kCancel, "context canceled"},
      {kTotal, "request took longer than its time limit"},
      {kIdle, "no data received for 200 ms"},
      {kFloor, "transfer slower than 1000 bytes/s over 300 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // A length, not chunks: wine's WinHTTP holds a chunk back until the
    // next chunk's size line has come.
    RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst", /*hold=*/true);
    http::ClientOptions o;
    if (c.how == kTotal) o.total_timeout = 500ms;
    if (c.how == kIdle) o.idle_timeout = 200ms;
    if (c.how == kFloor) {
      o.low_speed_limit = 1000;
      o.low_speed_time = 300ms;
    }
    auto [ctx, cancel] = context::WithCancel(context::Background());
    auto resp = http::Client(o).Do(ctx, {"GET", srv.URL() + "/stream", {}, {}});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    char buf[64];
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok()) << n.error().message();
    EXPECT_EQ(std::string(buf, *n), "first");
    auto body = resp->body;
    std::thread ender([&, body] {
      std::this_thread::sleep_for(50ms);
      if (c.how == kClose) (void)body->Close();
      if (c.how == kCancel) cancel();
    });
    auto start = std::chrono::steady_clock::now();
    auto blocked = resp->body->Read(buf, sizeof buf);
    ender.join();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message(), c.want);
    EXPECT_EQ(blocked.error().As<http::LimitError>() != nullptr,
              c.how == kTotal || c.how == kIdle || c.how == kFloor);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  }
}

// The context also ends a request still waiting for its headers.
TEST(HttpWinTest, CancelEndsAWaitForHeaders) {
  RawServer srv("", /*hold=*/true);
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto resp = http::DefaultClient().Do(ctx, {"GET", srv.URL() + "/", {}, {}});
  canceller.join();
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + srv.URL() + "/\": context canceled");
}

TEST(HttpWinTest, ConnectionRefusedIsARequestError) {
  int port;
  {
    RawServer gone("");
    port = std::stoi(gone.Address().substr(10));
  }
  auto resp = Get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(resp.ok());
  EXPECT_NE(resp.error().As<http::RequestError>(), nullptr);
  EXPECT_TRUE(resp.error().message().starts_with("Get \"http://127.0.0.1:" + std::to_string(port) +
                                                 "/\": dial tcp 127.0.0.1:"))
      << resp.error().message();
}

// A proxy that cannot be reached is named, by its address and never with
// its credentials.
TEST(HttpWinTest, AProxyThatCannotBeReachedSaysSo) {
  int port;
  {
    RawServer gone("");
    port = std::stoi(gone.Address().substr(10));
  }
  const std::string at = "127.0.0.1:" + std::to_string(port);
  ScopedEnv env("HTTP_PROXY", "http://user:hidden@" + at);
  auto resp = Get("http://api.example/x");
  ASSERT_FALSE(resp.ok());
  const std::string msg = resp.error().message();
  EXPECT_TRUE(msg.starts_with("Get \"http://api.example/x\": proxy " + at + ": dial tcp " + at))
      << msg;
  EXPECT_EQ(msg.find("hidden"), std::string::npos) << msg;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A listener whose queue is full and that never accepts: under wine (on
// Linux sockets) the handshake of one more connection waits for good.
TEST(HttpWinTest, ConnectLimitEndsAHangingConnect) {
  if (!UnderWine()) GTEST_SKIP() << "Windows refuses a connection past a full queue";
  loopback::Startup();
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(listener, 0);
  int len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  SOCKET fill[4];
  for (SOCKET& c : fill) {
    c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    u_long nonblocking = 1;
    ioctlsocket(c, FIONBIO, &nonblocking);
    (void)connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  std::this_thread::sleep_for(100ms);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/";
  http::ClientOptions o;
  o.connect_timeout = 200ms;
  o.idle_timeout = 20s;
  auto resp = Get(url, {}, http::Client(o));
  for (SOCKET c : fill) closesocket(c);
  closesocket(listener);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": no connection within 200 ms");
  EXPECT_NE(resp.error().As<http::LimitError>(), nullptr);
}

// A plain request goes to the proxy in absolute form with the proxy's
// credentials; https goes through a CONNECT tunnel, whose refusal is the
// request's error. Loopback targets never take the proxy; SOCKS is not to
// be had on WinHTTP and says so.
TEST(HttpWinTest, ProxiesFromTheEnvironment) {
  RawServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno");
  {
    ScopedEnv plain("HTTP_PROXY", "http://user:p%40ss@" + proxy.Address());
    ScopedEnv secure("HTTPS_PROXY", proxy.Address());

    auto forwarded = Get("http://api.example:8080/a//b?c=d");
    ASSERT_TRUE(forwarded.ok()) << forwarded.error().message();
    EXPECT_EQ(forwarded->status_code, 403);
    EXPECT_EQ(*http::ReadBody(*forwarded), "no");
    std::string head = proxy.Head();
    EXPECT_TRUE(head.starts_with("GET http://api.example:8080/a//b?c=d HTTP/1.1\r\n")) << head;
    EXPECT_NE(head.find("\r\nProxy-Authorization: Basic dXNlcjpwQHNz\r\n"), std::string::npos)
        << head;

    auto tunnelled = Get("https://api.example/x", {{"Authorization", "Bearer t"}});
    ASSERT_FALSE(tunnelled.ok());
    // WinHTTP on Windows hands back the proxy's refusal; wine's goes on to
    // the TLS handshake, and only that failure is to be seen. (Wine also
    // copies the request's fields onto the CONNECT.)
    std::string msg = tunnelled.error().message();
    EXPECT_TRUE(msg == "Get \"https://api.example/x\": proxy refused the tunnel: 403 Forbidden" ||
                msg.starts_with("Get \"https://api.example/x\": tls through the proxy " +
                                proxy.Address() + " failed"))
        << msg;
    head = proxy.Head();
    EXPECT_TRUE(head.starts_with("CONNECT api.example:443 HTTP/1.1\r\n")) << head;

    size_t before = proxy.Count();
    RawServer direct("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto local = Get(direct.URL() + "/here");
    ASSERT_TRUE(local.ok()) << local.error().message();
    EXPECT_EQ(direct.Count(), 1u);
    EXPECT_EQ(proxy.Count(), before);
  }
  {
    ScopedEnv socks("HTTPS_PROXY", "socks5://user:secret@" + proxy.Address());
    size_t before = proxy.Count();
    auto resp = Get("https://api.example/x");
    ASSERT_FALSE(resp.ok());
    EXPECT_EQ(resp.error().message(),
              "Get \"https://api.example/x\": only http:// proxies are supported on Windows, not "
              "socks5://");
    EXPECT_EQ(proxy.Count(), before);
  }
}

// A bundle of one's own replaces the system's trust: one that cannot be
// read, or holds no certificate, fails the request before it connects.
TEST(HttpWinTest, CaBundleThatCannotBeUsedFailsTheRequest) {
  char dir[MAX_PATH];
  GetTempPathA(sizeof dir, dir);
  std::string empty = std::string(dir) + "tolv-http-win-test-empty.pem";
  HANDLE f = CreateFileA(empty.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  WriteFile(f, "no certificates here\n", 21, &n, nullptr);
  CloseHandle(f);
  std::string missing = std::string(dir) + "tolv-http-win-test-missing.pem";
  struct Case {
    std::string file, want_start;
  } cases[] = {
      {missing, "tls: open " + missing + ": "},
      {empty, "tls: no certificates in " + empty},
  };
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  for (const auto& c : cases) {
    http::ClientOptions o;
    o.ca_file = c.file;
    std::string url = "https://" + srv.Address() + "/";
    auto resp = Get(url, {}, http::Client(o));
    ASSERT_FALSE(resp.ok());
    EXPECT_TRUE(resp.error().message().starts_with("Get \"" + url + "\": " + c.want_start))
        << resp.error().message();
  }
  EXPECT_EQ(srv.Count(), 0u);
  DeleteFileA(empty.c_str());
}

// A host with a blank or control byte never reaches a request line, a
// CONNECT line or a Host field, on the first hop or after a redirect.
TEST(HttpWinTest, HostsWithBlanksOrControlBytesSendNothing) {
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  const std::string bad = "[fe80::1%25a%20X-Injected:%20yes]";
  const std::string refused =
      "invalid host \"[fe80::1%a X-Injected: yes]\": control character or blank";
  {
    ScopedEnv plain("HTTP_PROXY", proxy.Address());
    ScopedEnv secure("HTTPS_PROXY", proxy.Address());
    for (std::string url : {"http://" + bad + "/", "https://" + bad + "/"}) {
      auto resp = Get(url);
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": " + refused);
    }
  }
  RawServer redirect("HTTP/1.1 302 Found\r\nLocation: http://" + bad +
                     "/x\r\nContent-Length: 0\r\n\r\n");
  auto resp = Get(redirect.URL() + "/");
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"http://" + bad + "/x\": " + refused);
  EXPECT_EQ(proxy.Count(), 0u);
}

// Fresh clients share the process's session, and so the connection an
// earlier request left at rest; a body closed before its end leaves none.
TEST(HttpWinTest, FreshClientsReuseAConnection) {
  std::atomic<int> connections{0}, requests{0};
  loopback::Server srv([&](SOCKET c, const std::shared_future<void>&) {
    ++connections;
    // The server takes one connection at a time, and wine may close a
    // request's socket well after its handle: a send that no one reads
    // gives up, so that the next connection is taken.
    DWORD ms = 1000;
    setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    for (;;) {
      std::string head = loopback::ReadHead(c);
      if (head.find("\r\n\r\n") == std::string::npos) break;
      ++requests;
      bool big = head.starts_with("GET /big ");
      std::string body = big ? std::string(4 << 20, 'b') : "ok";
      if (!loopback::SendAll(c, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body)) {
        break;
      }
    }
    closesocket(c);
  });
  for (const char* method : {"GET", "POST", "GET"}) {
    auto resp = http::Client().Do(context::Background(), {method, srv.URL() + "/", {}, {}});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(*http::ReadBody(*resp), "ok");
  }
  EXPECT_EQ(connections, 1);
  EXPECT_EQ(requests, 3);

  auto resp = http::Client().Do(context::Background(), {"GET", srv.URL() + "/big", {}, {}});
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  char buf[16];
  ASSERT_TRUE(resp->body->Read(buf, sizeof buf).ok());
  (void)resp->body->Close();
  auto after = Get(srv.URL() + "/");
  ASSERT_TRUE(after.ok()) << after.error().message();
  EXPECT_EQ(*http::ReadBody(*after), "ok");
  EXPECT_EQ(connections, 2);
}

}  // namespace
