#include "platform/http/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "tests/fake/certs.h"
#include "tests/fake/downloads/trickle.h"
#include "tests/fake/old_tls.h"
#include "tests/fake/server.h"
#include "tests/support/net.h"
#include "tests/support/raw_server.h"
#include "tests/support/slow_lookup.h"

namespace {

using fake::Reply;
using testsupport::RawServer;
using testsupport::ScopedEnv;

http::Client Trusting(const std::string& ca_file) {
  http::ClientOptions o;
  o.ca_file = ca_file;
  return http::Client(o);
}

errors::Result<http::Response> Get(const std::string& url, http::Headers headers = {},
                                   const http::Client& client = http::DefaultClient()) {
  return client.Do(context::Background(), {"GET", url, std::move(headers), std::nullopt});
}

TEST(HttpTest, PathsAndQueriesArriveByteForByte) {
  fake::Server srv;
  for (std::string target : {"//environments/e1/logs?startAt=2021-03-04T05%3A06%3A07.089Z",
                             "/a/./b/../c", "/x%2Fy//z/"}) {
    srv.ClearRequests();
    auto resp = Get(srv.URL() + target);
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, 404);
    ASSERT_TRUE(http::ReadBody(*resp).ok());
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].target, target);
  }
}

TEST(HttpTest, PutFromMemorySendsContentLengthAndOnlyTheCallersFields) {
  fake::Server srv;
  srv.Handle("PUT", "/upload", [](const fake::RecordedRequest& r) {
    return Reply::Text(200, std::to_string(r.body.size()));
  });
  std::string body(3 << 20, 'x');  // big enough that an Expect: 100-continue would show
  body[17] = '\0';
  http::Request req{"PUT", srv.URL() + "/upload", {{"Content-MD5", "abc=="}}, body};
  auto resp = http::DefaultClient().Do(context::Background(), req);
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(resp->status_code, 200);
  EXPECT_EQ(*http::ReadBody(*resp), std::to_string(body.size()));
  auto r = srv.Requests().at(0);
  EXPECT_EQ(r.headers.Get("Content-Length"), std::to_string(body.size()));
  EXPECT_FALSE(r.headers.Has("Transfer-Encoding"));
  EXPECT_FALSE(r.headers.Has("Expect"));
  EXPECT_FALSE(r.headers.Has("Content-Type"));
  EXPECT_FALSE(r.headers.Has("Accept"));
  EXPECT_EQ(r.headers.Get("Content-MD5"), "abc==");
  EXPECT_TRUE(r.body == body) << r.body.size();

  // POST without a body still says how long it is.
  auto post = http::DefaultClient().Do(context::Background(), {"POST", srv.URL() + "/p", {}, {}});
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(srv.Requests().at(1).headers.Get("Content-Length"), "0");
}

// A redirect that keeps the method sends the same body again, whole; one
// that turns the request into a GET sends none.
TEST(HttpTest, RedirectsResendTheBodyOrDropIt) {
  struct Case {
    int status;
    const char* method;
    const char* method_after;
    bool body_after;
  } cases[] = {
      {307, "PUT", "PUT", true},   {308, "POST", "POST", true}, {301, "PUT", "PUT", true},
      {302, "POST", "GET", false}, {303, "PUT", "GET", false},
  };
  std::string body(3 << 20, 'b');
  body[5] = '\0';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    fake::Server srv;
    int status = c.status;
    srv.HandlePrefix(c.method, "/from", [status](const fake::RecordedRequest&) {
      return Reply::Text(status, "").Header("Location", "/to");
    });
    srv.Handle(c.method_after, "/to", [](const fake::RecordedRequest& r) {
      return Reply::Text(200, std::to_string(r.body.size()));
    });
    http::Request req{
        c.method, srv.URL() + "/from", {{"Content-Type", "application/x-gzip"}}, body};
    auto resp = http::DefaultClient().Do(context::Background(), req);
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, 200);
    ASSERT_TRUE(http::ReadBody(*resp).ok());
    auto got = srv.Requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].body == body);
    EXPECT_TRUE(got[1].body == (c.body_after ? body : "")) << got[1].body.size();
    EXPECT_EQ(got[1].headers.Get("Content-Length"),
              c.body_after ? std::to_string(body.size()) : "");
    EXPECT_EQ(got[1].headers.Has("Content-Type"), c.body_after);
    EXPECT_EQ(*req.body, body);  // the caller's request is left as it was
  }
}

TEST(HttpTest, RedirectToAnotherHostDropsAuthorization) {
  fake::Server other, origin;
  other.Handle("GET", "/landing", [](const auto&) { return Reply::Text(200, "landed"); });
  origin.Handle("GET", "/same", [](const auto&) {
    return Reply::Text(302, "").Header("Location", "/landing-here");
  });
  origin.Handle("GET", "/landing-here", [](const auto&) { return Reply::Text(200, "here"); });
  std::string away = other.URL() + "/landing";
  origin.Handle("GET", "/away",
                [away](const auto&) { return Reply::Text(307, "").Header("Location", away); });
  http::Headers auth{{"Authorization", "Bearer secret"}};

  auto same = Get(origin.URL() + "/same", auth);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(*http::ReadBody(*same), "here");
  EXPECT_EQ(same->url, origin.URL() + "/landing-here");
  EXPECT_EQ(origin.Requests().at(1).headers.Get("Authorization"), "Bearer secret");

  auto moved = Get(origin.URL() + "/away", auth);
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(*http::ReadBody(*moved), "landed");
  ASSERT_EQ(other.Requests().size(), 1u);
  EXPECT_FALSE(other.Requests()[0].headers.Has("Authorization"));
}

TEST(HttpTest, RedirectsThatLeaveHttpOrFallBackToPlainAreRefused) {
  const auto& certs = fake::TestCerts::Get();
  fake::Server plain;
  fake::Server secure({certs.localhost.cert_file, certs.localhost.key_file});
  std::string down = plain.URL() + "/x";
  secure.Handle("GET", "/down",
                [down](const auto&) { return Reply::Text(302, "").Header("Location", down); });
  plain.Handle("GET", "/file", [](const auto&) {
    return Reply::Text(302, "").Header("Location", "file:///etc/passwd");
  });
  http::Client client = Trusting(certs.ca_file);

  auto resp = Get("https://localhost:" + std::to_string(secure.port()) + "/down", {}, client);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + down + "\": redirect from https to http refused");
  auto to_file = Get(plain.URL() + "/file", {}, client);
  ASSERT_FALSE(to_file.ok());
  EXPECT_EQ(to_file.error().message(),
            R"(Get "file:///etc/passwd": unsupported protocol scheme "file")");
  EXPECT_EQ(plain.Requests().size(), 1u);  // only /file
}

TEST(HttpTest, OnlyHttpAndHttpsAndWellFormedRequestsGoOut) {
  fake::Server srv;
  struct Case {
    http::Request req;
    std::string want;
  } cases[] = {
      {{"GET", "file:///etc/passwd", {}, {}},
       R"(Get "file:///etc/passwd": unsupported protocol scheme "file")"},
      {{"GET", "ftp://" + srv.HostPort() + "/x", {}, {}},
       "Get \"ftp://" + srv.HostPort() + "/x\": unsupported protocol scheme \"ftp\""},
      {{"GET", "ws://" + srv.HostPort() + "/x", {}, {}},
       "Get \"ws://" + srv.HostPort() + "/x\": unsupported protocol scheme \"ws\""},
      {{"GET", "localhost:8080", {}, {}},
       R"(Get "localhost:8080": unsupported protocol scheme "localhost")"},
      {{"GET", "http:///nohost", {}, {}}, R"(Get "http:///nohost": http: no Host in request URL)"},
      {{"POST", srv.URL() + "/h", {{"X-Token", "a\r\nInjected: 1"}}, "b"},
       "Post \"" + srv.URL() + "/h\": net/http: invalid header field value for \"X-Token\""},
      {{"GE T", srv.URL(), {}, {}},
       "Ge t \"" + srv.URL() + "\": net/http: invalid method \"GE T\""},
  };
  for (const auto& c : cases) {
    auto resp = http::DefaultClient().Do(context::Background(), c.req);
    ASSERT_FALSE(resp.ok()) << c.req.url;
    EXPECT_EQ(resp.error().message(), c.want);
    EXPECT_TRUE(resp.error().As<http::RequestError>() != nullptr);
  }
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(HttpTest, CertificatesAreChecked) {
  const auto& certs = fake::TestCerts::Get();
  struct Case {
    fake::KeyPair served;
    std::string host;
    std::string trust;
    bool ok;
  } cases[] = {
      {certs.localhost, "localhost", certs.ca_file, true},
      {certs.localhost, "127.0.0.1", certs.ca_file, true},
      {certs.other_name, "localhost", certs.ca_file, false},   // name mismatch
      {certs.self_signed, "localhost", certs.ca_file, false},  // unknown CA
      {certs.localhost, "localhost", "", false},  // the system does not know the test CA
  };
  for (const auto& c : cases) {
    fake::Server srv({c.served.cert_file, c.served.key_file});
    http::Client client = Trusting(c.trust);
    auto resp = Get("https://" + c.host + ":" + std::to_string(srv.port()) + "/", {}, client);
    EXPECT_EQ(resp.ok(), c.ok) << c.served.cert_file << " " << c.host << " "
                               << (resp.ok() ? "" : resp.error().message());
  }
}

TEST(HttpTest, BlockedBodyReadEndsWhenClosedFromAnotherThreadOrCancelled) {
  fake::Server srv;
  auto gate = std::make_shared<fake::Gate>();
  srv.Handle("GET", "/stream", [gate](const auto&) {
    Reply r;
    r.Chunk("first").WaitFor(gate).Chunk("never");
    return r;
  });
  for (bool by_context : {false, true}) {
    auto [ctx, cancel] = context::WithCancel(context::Background());
    auto resp = http::DefaultClient().Do(ctx, {"GET", srv.URL() + "/stream", {}, {}});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    char buf[64];
    auto n = resp->body->Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(std::string(buf, *n), "first");
    auto body = resp->body;
    // clang 14 cannot capture a structured binding implicitly.
    std::thread closer([&, body, &cancel = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (by_context) {
        cancel();
      } else {
        (void)body->Close();
      }
    });
    auto blocked = resp->body->Read(buf, sizeof buf);
    closer.join();
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().message(),
              by_context ? "context canceled" : "http: read on closed response body");
    EXPECT_FALSE(gate->IsOpen());
  }
  gate->Open();
}

TEST(HttpTest, StreamedBodiesSizeCapsAndDrops) {
  fake::Server srv;
  srv.Handle("GET", "/chunks", [](const auto&) {
    Reply r;
    r.Chunk("ab").Chunk("").Chunk("cd").Chunk(std::string(100000, 'e'));
    return r;
  });
  srv.Handle("GET", "/short", [](const auto&) {
    Reply r;
    r.content_length = 10;
    r.Chunk("12345").Drop();
    return r;
  });
  auto whole = Get(srv.URL() + "/chunks");
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->headers.Get("Transfer-Encoding"), "chunked");
  auto all = http::ReadBody(*whole);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 100004u);

  auto capped = Get(srv.URL() + "/chunks");
  ASSERT_TRUE(capped.ok());
  EXPECT_FALSE(http::ReadBody(*capped, 1000).ok());

  auto cut = Get(srv.URL() + "/short");
  ASSERT_TRUE(cut.ok());
  auto partial = http::ReadBody(*cut);
  EXPECT_FALSE(partial.ok());  // a truncated body is an error, not a clean end
}

TEST(HttpTest, RedirectPolicyCanRefuseAndHandBackTheTarget) {
  fake::Server srv;
  srv.Handle("GET", "/activate/c1", [](const auto&) {
    return Reply::Text(302, "").Header("Location", "https://app.example/activation-success?x=1");
  });
  http::ClientOptions o;
  o.redirect_policy = [](const http::Redirect&) { return errors::New("redirect-detected"); };
  http::Client client(o);
  auto resp = Get(srv.URL() + "/activate/c1", {}, client);
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(),
            R"(Get "https://app.example/activation-success?x=1": redirect-detected)");
  auto* re = resp.error().As<http::RequestError>();
  ASSERT_NE(re, nullptr);
  ASSERT_TRUE(re->refused_redirect().has_value());
  EXPECT_EQ(re->refused_redirect()->location, "https://app.example/activation-success?x=1");
  EXPECT_EQ(re->refused_redirect()->status_code, 302);

  // Asked before any refusal of its own: the policy also sees a target that
  // would not be followed.
  const auto& certs = fake::TestCerts::Get();
  fake::Server secure({certs.localhost.cert_file, certs.localhost.key_file});
  secure.Handle("GET", "/activate", [](const auto&) {
    return Reply::Text(302, "").Header("Location", "http://localhost:9/activation-success");
  });
  o.ca_file = certs.ca_file;
  auto down =
      Get("https://localhost:" + std::to_string(secure.port()) + "/activate", {}, http::Client(o));
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().message(),
            R"(Get "http://localhost:9/activation-success": redirect-detected)");
  re = down.error().As<http::RequestError>();
  ASSERT_NE(re, nullptr);
  ASSERT_TRUE(re->refused_redirect().has_value());
  EXPECT_EQ(re->refused_redirect()->location, "http://localhost:9/activation-success");
}

TEST(HttpTest, DefaultPolicyStopsLoops) {
  fake::Server srv;
  srv.Handle("GET", "/loop",
             [](const auto&) { return Reply::Text(302, "").Header("Location", "/loop"); });
  auto resp = Get(srv.URL() + "/loop");
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + srv.URL() + "/loop\": stopped after 10 redirects");
  EXPECT_EQ(srv.Requests().size(), 10u);
}

TEST(HttpTest, ConnectionRefusedIsARequestError) {
  int port;
  {
    fake::Server gone;
    port = gone.port();
  }
  auto resp = Get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(resp.ok());
  EXPECT_TRUE(resp.error().As<http::RequestError>() != nullptr);
  EXPECT_NE(resp.error().message().find("Get \"http://127.0.0.1:"), std::string::npos);
}

// The total limit and the rate floor end transfers that the idle limit
// never would: each byte comes well within it.
TEST(HttpTest, TotalLimitAndRateFloorEndSlowTransfers) {
  using namespace std::chrono_literals;
  fake::Trickler trickler;
  fake::Server srv;
  auto held = std::make_shared<fake::Gate>();
  srv.Handle("GET", "/drip", [&](const auto&) {
    return trickler.Make(200, std::string(200, 'd'), 40ms);  // 25 bytes a second
  });
  srv.Handle("GET", "/late", [held](const auto&) {
    held->Wait(5s);
    return Reply::Text(200, "late");
  });
  // Each hop is quick, but ten of them are not.
  srv.Handle("GET", "/hop", [](const auto&) {
    std::this_thread::sleep_for(120ms);
    return Reply::Text(302, "").Header("Location", "/hop");
  });
  const std::string total = "request took longer than its time limit";
  const std::string floor = "transfer slower than 1000 bytes/s over 300 ms";
  struct Case {
    const char* path;
    std::chrono::milliseconds total;
    size_t min_rate;
    std::string want;  // the cause, from Do or from reading the body
  } cases[] = {
      {"/drip", 300ms, 0, total},  {"/late", 300ms, 0, total},  {"/hop", 400ms, 0, total},
      {"/drip", 0ms, 1000, floor}, {"/late", 0ms, 1000, floor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.total.count()));
    http::ClientOptions o;
    o.idle_timeout = 5s;
    o.total_timeout = c.total;
    o.low_speed_limit = c.min_rate;
    o.low_speed_time = 300ms;
    auto resp = Get(srv.URL() + c.path, {}, http::Client(o));
    errors::Error err = resp.ok() ? http::ReadBody(*resp).error() : resp.error();
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.message().ends_with(": " + c.want) || err.message() == c.want) << err.message();
    EXPECT_NE(err.As<http::LimitError>(), nullptr);
  }
  held->Open();
}

TEST(HttpTest, RateFloorPassesFastBodiesAndSlowReaders) {
  using namespace std::chrono_literals;
  fake::Trickler trickler;
  fake::Server srv;
  std::string body(6000, 'b');
  srv.Handle("GET", "/fast", [&](const auto&) {
    return trickler.Make(200, body, 40ms, 400);  // 10000 bytes a second
  });
  std::string big(64 << 10, 'w');  // more than the client holds at once
  srv.Handle("GET", "/whole", [&](const auto&) { return Reply::Text(200, big); });
  auto floor = [](size_t rate) {
    http::ClientOptions o;
    o.low_speed_limit = rate;
    o.low_speed_time = 200ms;
    return http::Client(o);
  };

  auto fast = Get(srv.URL() + "/fast", {}, floor(2000));
  ASSERT_TRUE(fast.ok()) << fast.error().message();
  auto all = http::ReadBody(*fast);
  ASSERT_TRUE(all.ok()) << all.error().message();
  EXPECT_EQ(*all, body);

  // The body is all sent at once; the reader takes a break between reads
  // that would put the rate far below the floor if its own time counted.
  auto whole = Get(srv.URL() + "/whole", {}, floor(1 << 20));
  ASSERT_TRUE(whole.ok()) << whole.error().message();
  std::string got;
  std::vector<char> buf(16 << 10);
  for (;;) {
    auto n = whole->body->Read(buf.data(), buf.size());
    if (!n.ok()) {
      ASSERT_TRUE(n.error().Is<io::EofError>()) << n.error().message();
      break;
    }
    got.append(buf.data(), *n);
    std::this_thread::sleep_for(250ms);
  }
  EXPECT_EQ(got, big);
}

TEST(HttpTest, CancellingStillEndsATransferUnderLimits) {
  using namespace std::chrono_literals;
  fake::Trickler trickler;
  fake::Server srv;
  srv.Handle("GET", "/drip",
             [&](const auto&) { return trickler.Make(200, std::string(100, 'd'), 20ms); });
  http::ClientOptions o;
  o.total_timeout = 20s;
  o.low_speed_limit = 1;
  o.low_speed_time = 20s;
  auto [ctx, cancel] = context::WithCancel(context::Background());
  auto resp = http::Client(o).Do(ctx, {"GET", srv.URL() + "/drip", {}, {}});
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  std::thread canceller([&cancel = cancel] {
    std::this_thread::sleep_for(100ms);
    cancel();
  });
  auto read = http::ReadBody(*resp);
  canceller.join();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message(), "context canceled");
}

// Answers every connection on 127.0.0.1 with fixed bytes and keeps the
// request head it got, for replies the fake server cannot make. With a
// step, the reply goes out in writes of that many bytes.

// Folded (obsolete) continuation lines are joined to their field with one
// space. The header block is bounded, and so is one folded field: past the
// bounds the reply is refused at once rather than read at any cost.
TEST(HttpTest, FoldedAndHugeHeaderBlocks) {
  auto folded_fields = [](int n) {
    std::string h;
    for (int i = 0; i < n; ++i) h += "X-F" + std::to_string(i) + ": a\r\n \t b \r\n";
    return h;
  };
  const std::string too_large =
      "http: response headers too large (over 1 MiB, or a folded field over 4 KiB)";
  struct Case {
    std::string name;
    std::string headers;
    size_t want_fields;  // 0: refused
  } cases[] = {
      {"small fold", "X-A: one\r\n  two\r\n\tthree\r\nX-B: b\r\n", 2},
      {"many folded fields", folded_fields(37500), 37500},
      {"one field folded past 4 KiB",
       "X-A: a\r\n" +
           [] {
             std::string h;
             for (int i = 0; i < 3000; ++i) h += " b\r\n";
             return h;
           }(),
       0},
      {"block past 1 MiB", folded_fields(80000), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + c.headers + "\r\nok");
    auto resp = Get(srv.URL() + "/");
    if (c.want_fields == 0) {
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message(), "Get \"" + srv.URL() + "/\": " + too_large);
      continue;
    }
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->headers.fields().size(), c.want_fields + 1);
    EXPECT_EQ(*http::ReadBody(*resp), "ok");
    if (c.want_fields == 2) {
      EXPECT_EQ(resp->headers.Get("X-A"), "one two three");
      EXPECT_EQ(resp->headers.Get("X-B"), "b");
    } else {
      EXPECT_EQ(resp->headers.Get("X-F37499"), "a b");
    }
  }
}

// The header block (status line to the blank line) may be 1 MiB exactly and
// not a byte more, however the server's writes cut it: in one write, in
// writes that end on field boundaries (the parser then takes fields write by
// write), or in writes that cut fields anywhere.
TEST(HttpTest, HeaderBlockBoundIsExact) {
  constexpr size_t kBound = 1 << 20;
  // Fields of 1000 bytes after a first one that pads the status line and
  // Content-Length to 1000 too, then one that makes up the size.
  auto block = [](size_t size) {
    std::string b = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    auto field = [&](size_t bytes) {
      std::string name = "X-Pad" + std::to_string(b.size()) + ": ";
      b += name + std::string(bytes - name.size() - 2, 'v') + "\r\n";
    };
    field(1000 - b.size());
    while (size - b.size() - 2 >= 2000) field(1000);
    field(size - b.size() - 2);
    b += "\r\n";
    EXPECT_EQ(b.size(), size);
    return b;
  };
  const std::string too_large =
      "http: response headers too large (over 1 MiB, or a folded field over 4 KiB)";
  for (size_t step : {0, 1000, 4099, 65536 + 7}) {
    for (size_t size : {kBound, kBound + 1}) {
      SCOPED_TRACE(testing::Message() << "writes of " << step << ", block of " << size);
      RawServer srv(block(size) + "ok", step);
      auto resp = Get(srv.URL() + "/");
      if (size > kBound) {
        ASSERT_FALSE(resp.ok());
        EXPECT_EQ(resp.error().message(), "Get \"" + srv.URL() + "/\": " + too_large);
        continue;
      }
      ASSERT_TRUE(resp.ok()) << resp.error().message();
      EXPECT_EQ(*http::ReadBody(*resp), "ok");
    }
  }
}

// One field of a reply may be 64 KiB, name or value, and not a byte more,
// in the head, in a chunked body's trailer and in a proxy's answer to
// CONNECT: past that the reply is refused with the limit's words, as the
// websocket client refuses an upgrade's.
TEST(HttpTest, OneFieldOfAReplyIsBoundTo64KiB) {
  constexpr size_t kLimit = 64 << 10;
  const std::string too_large = "http: response header field over 64 KiB";
  auto padding = [](size_t n) { return "X-Padding: " + std::string(n, 'p') + "\r\n"; };
  struct Case {
    std::string where;  // "head", "trailer" or "CONNECT"
    std::string fields;
    bool refused;
  } cases[] = {
      {"head", padding(kLimit - 1), false},
      {"head", padding(kLimit), false},
      {"head", padding(kLimit + 1), true},
      {"head", padding(70000), true},
      {"head", "X-" + std::string(kLimit + 1, 'n') + ": v\r\n", true},
      {"trailer", padding(kLimit), false},
      {"trailer", padding(kLimit + 1), true},
      {"CONNECT", padding(kLimit), false},
      {"CONNECT", padding(kLimit + 1), true},
      {"CONNECT", padding(70000), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + " with " + std::to_string(c.fields.size()) + " bytes of fields");
    std::string reply = "HTTP/1.1 200 OK\r\n" + c.fields + "Content-Length: 2\r\n\r\nok";
    if (c.where == "trailer") {
      reply = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n" + c.fields +
              "\r\n";
    } else if (c.where == "CONNECT") {
      reply = "HTTP/1.1 200 Connection established\r\n" + c.fields + "\r\n";
    }
    RawServer srv(reply);
    std::string url = srv.URL() + "/";
    std::optional<ScopedEnv> proxy;
    if (c.where == "CONNECT") {
      proxy.emplace("HTTPS_PROXY", srv.URL());
      url = "https://api.example/";
    }
    auto resp = Get(url);
    if (c.where == "CONNECT") {
      // Through the tunnel, the proxy has closed its side: no TLS.
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message() ==
                    "Get \"" + url + "\": proxy " + srv.HostPort() + ": " + too_large.substr(6),
                c.refused)
          << resp.error().message();
      continue;
    }
    if (c.where == "head" && c.refused) {
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": " + too_large);
      continue;
    }
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    if (c.where == "head") {
      EXPECT_EQ(resp->headers.Get("X-Padding"), c.fields.substr(11, c.fields.size() - 13));
    }
    auto body = http::ReadBody(*resp);
    if (c.refused) {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error().message(), too_large);
    } else {
      ASSERT_TRUE(body.ok()) << body.error().message();
      EXPECT_EQ(*body, "ok");
    }
  }
}

// Reads the body with a buffer of n bytes to its end: the bytes, and the
// failure that ended it (none at the end of the body).
std::pair<std::string, errors::Error> ReadInPieces(http::Body& body, size_t n) {
  std::string got, buf(n, '\0');
  for (;;) {
    auto k = body.Read(buf.data(), n);
    if (!k.ok()) return {got, io::IsEof(k.error()) ? errors::Error() : k.error()};
    EXPECT_GT(*k, 0u);
    EXPECT_LE(*k, n);
    got.append(buf.data(), *k);
  }
}

// Whatever buffer a read is given, smaller or larger than what one parse
// step yields, the body comes out whole and in order: a length-delimited
// body and a chunked one, written in one go or in odd pieces.
TEST(HttpTest, BodyReadsOfAnySizeGiveTheSameBytes) {
  std::mt19937 rng(11);
  std::string body((1 << 20) + 13, '\0');
  for (char& c : body) c = static_cast<char>(rng());
  std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (size_t at = 0; at < body.size();) {
    size_t n =
        std::min<size_t>(rng() % 4 == 0 ? 1 + rng() % 8 : 1 + rng() % 70000, body.size() - at);
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", n);
    chunked += size + body.substr(at, n) + "\r\n";
    at += n;
  }
  chunked += "0\r\n\r\n";
  const std::string sized =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (const std::string* reply : {&sized, static_cast<const std::string*>(&chunked)}) {
    for (size_t step : {0, 5003}) {
      RawServer srv(*reply, step);
      for (size_t n : {1, 7, 64 << 10 | 1, 300000}) {
        SCOPED_TRACE(testing::Message() << (reply == &sized ? "sized" : "chunked") << ", writes of "
                                        << step << ", reads of " << n);
        auto resp = Get(srv.URL() + "/");
        ASSERT_TRUE(resp.ok()) << resp.error().message();
        auto [got, err] = ReadInPieces(*resp->body, n);
        EXPECT_FALSE(err) << err.message();
        EXPECT_EQ(got.size(), body.size());
        EXPECT_TRUE(got == body) << "the body came out changed";
      }
    }
  }
}

// A body that fails after some of it came: those bytes first, whatever the
// buffer, then the failure.
TEST(HttpTest, BodyBytesBeforeAFailureComeFirst) {
  struct Case {
    std::string name, reply, bytes, error;
  } cases[] = {
      {"bad chunk size",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nZZ\r\n", "hello",
       "malformed HTTP response: "},
      {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "abc", "unexpected EOF"},
  };
  for (const auto& c : cases) {
    for (size_t n : {1, 2, 64}) {
      SCOPED_TRACE(testing::Message() << c.name << ", reads of " << n);
      RawServer srv(c.reply);
      auto resp = Get(srv.URL() + "/");
      ASSERT_TRUE(resp.ok()) << resp.error().message();
      auto [got, err] = ReadInPieces(*resp->body, n);
      EXPECT_EQ(got, c.bytes);
      ASSERT_TRUE(err);
      EXPECT_TRUE(err.message().starts_with(c.error)) << err.message();
      char more;
      auto again = resp->body->Read(&more, 1);
      ASSERT_FALSE(again.ok());
      EXPECT_EQ(again.error().message(), err.message());
    }
  }
}

// Replies the fake server never sends: an interim reply before the real
// one, a body that runs to the end of the connection, a length without a
// body for HEAD, and a status line without a reason.
TEST(HttpTest, InterimRepliesBodiesToTheEndAndHead) {
  struct Case {
    std::string method, reply;
    int status;
    std::string status_text, proto, body;
  } cases[] = {
      {"GET",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n"
       "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\nnew",
       201, "201 Created", "HTTP/1.1", "new"},
      {"GET", "HTTP/1.0 200 OK\r\n\r\nuntil the end", 200, "200 OK", "HTTP/1.0", "until the end"},
      {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", 200, "200 OK", "HTTP/1.1", ""},
      {"GET", "HTTP/1.1 204\r\n\r\n", 204, "204", "HTTP/1.1", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    RawServer srv(c.reply);
    auto resp =
        http::DefaultClient().Do(context::Background(), {c.method, srv.URL() + "/r", {}, {}});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, c.status);
    EXPECT_EQ(resp->status, c.status_text);
    EXPECT_EQ(resp->proto, c.proto);
    auto body = http::ReadBody(*resp);
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(*body, c.body);
    EXPECT_TRUE(srv.Head().starts_with(c.method + " /r HTTP/1.1\r\nHost: 127.0.0.1:"))
        << srv.Head();
  }
}

// Sets an environment variable for the scope.

// A plain request goes to the proxy in absolute form with the proxy's
// credentials; https goes through a CONNECT tunnel, whose refusal is the
// request's error. Loopback targets never take the proxy.
TEST(HttpTest, ProxiesFromTheEnvironment) {
  RawServer proxy("HTTP/1.1 403 Forbidden\r\nContent-Length: 2\r\n\r\nno");
  std::string at = proxy.URL().substr(7);  // 127.0.0.1:port
  ScopedEnv plain("HTTP_PROXY", "http://user:p%40ss@" + at);
  ScopedEnv secure("HTTPS_PROXY", at);

  auto forwarded = Get("http://api.example:8080/a//b?c=d");
  ASSERT_TRUE(forwarded.ok()) << forwarded.error().message();
  EXPECT_EQ(forwarded->status_code, 403);
  EXPECT_EQ(*http::ReadBody(*forwarded), "no");
  EXPECT_EQ(proxy.Head(),
            "GET http://api.example:8080/a//b?c=d HTTP/1.1\r\nHost: api.example:8080\r\n"
            "User-Agent: tolv\r\nProxy-Authorization: Basic dXNlcjpwQHNz\r\n\r\n");

  auto tunnelled = Get("https://api.example/x", {{"Authorization", "Bearer t"}});
  ASSERT_FALSE(tunnelled.ok());
  EXPECT_EQ(tunnelled.error().message(),
            "Get \"https://api.example/x\": proxy refused the tunnel: 403 Forbidden");
  // Nothing of the request itself reaches the proxy.
  EXPECT_EQ(
      proxy.Head(),
      "CONNECT api.example:443 HTTP/1.1\r\nHost: api.example:443\r\nUser-Agent: tolv\r\n\r\n");

  fake::Server direct;
  auto local = Get(direct.URL() + "/here");
  ASSERT_TRUE(local.ok()) << local.error().message();
  EXPECT_EQ(direct.Requests().size(), 1u);
}

// A SOCKS5 proxy that wants a user name and password and then answers
// the tunnelled request itself.
class SocksServer {
 public:
  SocksServer() {
    auto listener = testsupport::ListenLoopback();
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~SocksServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  // "user:password host:port" and the request head, once served.
  std::string Log() const {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  static std::string ReadN(int c, size_t n) {
    std::string s(n, '\0');
    size_t at = 0;
    while (at < n) {
      ssize_t k = read(c, s.data() + at, n - at);
      if (k <= 0) return "";
      at += static_cast<size_t>(k);
    }
    return s;
  }
  static void Put(int c, const std::string& s) { (void)!send(c, s.data(), s.size(), MSG_NOSIGNAL); }

  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      timeval tv{5, 0};
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string log;
      std::string hello = ReadN(c, 2);
      if (hello.size() == 2 &&
          ReadN(c, static_cast<unsigned char>(hello[1])).find('\2') != std::string::npos) {
        Put(c, std::string("\5\2", 2));
        std::string v = ReadN(c, 2);
        std::string user = ReadN(c, static_cast<unsigned char>(v[1]));
        std::string pass = ReadN(c, static_cast<unsigned char>(ReadN(c, 1)[0]));
        log = user + ":" + pass;
        Put(c, std::string("\1\0", 2));
        std::string req = ReadN(c, 5);  // up to the name's length
        std::string host = ReadN(c, static_cast<unsigned char>(req[4]));
        std::string port = ReadN(c, 2);
        log += " " + host + ":" +
               std::to_string(static_cast<unsigned char>(port[0]) * 256 +
                              static_cast<unsigned char>(port[1]));
        Put(c, std::string("\5\0\0\1\0\0\0\0\0\0", 10));
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
          std::string b = ReadN(c, 1);
          if (b.empty()) break;
          head += b;
        }
        log += " " + head;
        {
          std::lock_guard lock(mu_);
          log_ = log;  // before the reply, which the test waits for
        }
        Put(c, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia socks");
      }
      shutdown(c, SHUT_WR);
      char buf[256];
      while (read(c, buf, sizeof buf) > 0) {
      }
      close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::string log_;
  std::thread thread_;
};

// An http:// proxy that opens CONNECT tunnels, whatever the name asked
// for, to the same port on 127.0.0.1, and relays until either side ends.
class TunnelProxy {
 public:
  TunnelProxy() {
    auto listener = testsupport::ListenLoopback();
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] { Serve(); });
  }
  ~TunnelProxy() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string Head() const {
    std::lock_guard lock(mu_);
    return head_;
  }

 private:
  void Serve() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char ch;
      while (head.find("\r\n\r\n") == std::string::npos && read(c, &ch, 1) == 1) head += ch;
      {
        std::lock_guard lock(mu_);
        head_ = head;
      }
      size_t colon = head.find(':', head.find(' '));
      int port = colon == std::string::npos ? 0 : std::atoi(head.c_str() + colon + 1);
      int up = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port));
      if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
        (void)!send(c, ok.data(), ok.size(), MSG_NOSIGNAL);
        Relay(c, up);
      }
      close(up);
      close(c);
    }
  }
  static void Relay(int a, int b) {
    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    while (poll(fds, 2, 10000) > 0) {
      for (int i = 0; i < 2; ++i) {
        if (fds[i].revents == 0) continue;
        ssize_t n = read(fds[i].fd, buf, sizeof buf);
        if (n <= 0) return;
        if (send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }

  int fd_ = -1;
  int port_ = 0;
  mutable std::mutex mu_;
  std::string head_;
  std::thread thread_;
};

// Through the tunnel the certificate is checked against the name in the
// URL, and the request with its credentials reaches only the server.
TEST(HttpTest, HttpsThroughAConnectTunnel) {
  const auto& certs = fake::TestCerts::Get();
  fake::Server srv({certs.other_name.cert_file, certs.other_name.key_file});
  srv.Handle("GET", "/x", [](const auto&) { return Reply::Text(200, "tunnelled"); });
  TunnelProxy proxy;
  ScopedEnv secure("HTTPS_PROXY", "http://" + proxy.Address());
  std::string authority = "other.invalid:" + std::to_string(srv.port());
  struct Case {
    std::string host;
    bool ok;
  } cases[] = {{"other.invalid", true}, {"wrong.invalid", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    std::string url = "https://" + c.host + ":" + std::to_string(srv.port()) + "/x";
    auto resp = Get(url, {{"Authorization", "Bearer t"}}, Trusting(certs.ca_file));
    EXPECT_EQ(proxy.Head(), "CONNECT " + c.host + ":" + std::to_string(srv.port()) +
                                " HTTP/1.1\r\nHost: " + c.host + ":" + std::to_string(srv.port()) +
                                "\r\nUser-Agent: tolv\r\n\r\n");
    if (!c.ok) {
      ASSERT_FALSE(resp.ok());
      EXPECT_NE(resp.error().message().find("certificate verify failed"), std::string::npos)
          << resp.error().message();
      continue;
    }
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(*http::ReadBody(*resp), "tunnelled");
    EXPECT_EQ(srv.Requests().at(0).headers.Get("Authorization"), "Bearer t");
    EXPECT_EQ(srv.Requests().at(0).headers.Get("Host"), authority);
  }
}

// A listener whose queue is full and that never accepts: the handshake of
// one more connection waits for good.
class FullListener {
 public:
  FullListener() {
    auto listener = testsupport::ListenLoopback(0);
    fd_ = listener.fd;
    port_ = listener.port;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port_));
    for (int& c : fill_) {
      c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~FullListener() {
    for (int c : fill_) close(c);
    close(fd_);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  int fill_[4] = {};
};

TEST(HttpTest, ConnectLimitEndsAHangingConnect) {
  FullListener full;
  http::ClientOptions o;
  o.connect_timeout = std::chrono::milliseconds(200);
  o.idle_timeout = std::chrono::seconds(20);
  auto resp = Get(full.URL(), {}, http::Client(o));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"" + full.URL() + "\": no connection within 200 ms");
  EXPECT_NE(resp.error().As<http::LimitError>(), nullptr);
}

TEST(HttpTest, SocksProxyWithCredentials) {
  SocksServer socks;
  ScopedEnv plain("HTTP_PROXY", "socks5://me:p%3Ass@127.0.0.1:" + std::to_string(socks.port()));
  auto resp = Get("http://api.example/x");
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_EQ(*http::ReadBody(*resp), "via socks");
  // The name goes to the proxy; the request, in origin form, to the server.
  EXPECT_EQ(socks.Log(),
            "me:p:ss api.example:80 GET /x HTTP/1.1\r\nHost: api.example\r\nUser-Agent: "
            "tolv\r\n\r\n");
}

// Replies refused rather than misread: codings other than chunked, endless
// interim replies, and a chunk-size line that never ends.
TEST(HttpTest, RepliesThatCannotBeReadRight) {
  auto interim = [](int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "HTTP/1.1 100 Continue\r\n\r\n";
    return r + "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
  };
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    std::string reply, want;  // want: the error, or "body=" and the body
  } cases[] = {
      {chunked + "2\r\nok\r\n0\r\n\r\n", "body=ok"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Transfer-Encoding "chunked, chunked")"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc",
       R"(http: unsupported Transfer-Encoding "gzip")"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Transfer-Encoding "gzip, chunked")"},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Transfer-Encoding "gzip, chunked")"},
      {interim(5), "body=ok"},
      {interim(6), "http: more than 5 interim responses"},
      {chunked + "1;" + std::string(4 << 20, 'a') + "\r\nx\r\n0\r\n\r\n",
       "malformed HTTP response: chunk header line over 1 MiB"},
      // Nothing asks for a coding: a compressed body is refused, never
      // handed on as if it were the content.
      {"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\n\x1f\x8b\x08",
       R"(http: unsupported Content-Encoding "gzip")"},
      {"HTTP/1.1 404 Not Found\r\nContent-Encoding: br\r\nTransfer-Encoding: chunked\r\n\r\n"
       "2\r\nok\r\n0\r\n\r\n",
       R"(http: unsupported Content-Encoding "br")"},
      {"HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 2\r\n\r\nok", "body=ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.substr(0, 80));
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

// Blanks, control bytes and non-ASCII bytes in the path or query go out
// percent-encoded; what is already escaped stays as written.
TEST(HttpTest, RequestTargetIsEncodedOnTheRequestLine) {
  struct Case {
    std::string path, want;
  } cases[] = {
      {"/a b HTTP/1.0", "/a%20b%20HTTP/1.0"},
      {"/caf\xC3\xA9?q=\xC3\xBC x&r=%20", "/caf%C3%A9?q=%C3%BC%20x&r=%20"},
      {"//x%2F y/", "//x%2F%20y/"},
  };
  for (const auto& c : cases) {
    RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    auto resp = Get(srv.URL() + c.path);
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_TRUE(srv.Head().starts_with("GET " + c.want + " HTTP/1.1\r\n")) << srv.Head();
  }
}

// A host with a blank or control byte (an IPv6 zone may decode to one) never
// reaches a request line, a CONNECT line or a Host field, on the first hop or
// after a redirect.
TEST(HttpTest, HostsWithBlanksOrControlBytesSendNothing) {
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  std::string at = proxy.URL().substr(7);
  const std::string bad = "[fe80::1%25a%20X-Injected:%20yes]";
  const std::string refused =
      "invalid host \"[fe80::1%a X-Injected: yes]\": control character or blank";
  {
    ScopedEnv plain("HTTP_PROXY", at);
    ScopedEnv secure("HTTPS_PROXY", at);
    for (std::string url : {"http://" + bad + "/", "https://" + bad + "/"}) {
      auto resp = Get(url);
      ASSERT_FALSE(resp.ok());
      EXPECT_EQ(resp.error().message(), "Get \"" + url + "\": " + refused);
    }
    auto crlf = Get("http://[fe80::1%25%0D%0AX-Injected:%20yes%0D%0A]/");
    ASSERT_FALSE(crlf.ok());
    EXPECT_NE(crlf.error().message().find("invalid URL escape \"%0D\""), std::string::npos)
        << crlf.error().message();
  }
  RawServer redirect("HTTP/1.1 302 Found\r\nLocation: http://" + bad +
                     "/x\r\nContent-Length: 0\r\n\r\n");
  auto resp = Get(redirect.URL() + "/");
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(), "Get \"http://" + bad + "/x\": " + refused);
  EXPECT_EQ(proxy.Head(), "");
}

// The lookup of a name is bounded like the rest of the connect: the request
// ends at its limit or on cancel while the lookup is still going.
TEST(HttpTest, LimitsAndCancelEndASlowLookup) {
  struct Case {
    std::string host;
    std::chrono::milliseconds connect, total;
    bool cancel;
  } cases[] = {
      {"connect.slow.invalid", std::chrono::milliseconds(200), {}, false},
      {"total.slow.invalid", {}, std::chrono::milliseconds(200), false},
      {"cancel.slow.invalid", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    http::ClientOptions o;
    o.connect_timeout = c.connect;
    o.total_timeout = c.total;
    auto [ctx, cancel] = context::WithCancel(context::Background());
    std::thread canceller;
    if (c.cancel) {
      // Cancelled while the lookup hangs, once it has begun.
      canceller = std::thread([cancel = cancel, host = c.host] {
        testsupport::AwaitLookupPending(host);
        cancel();
      });
    }
    auto resp = http::Client(o).Do(ctx, {"GET", "http://" + c.host + "/", {}, std::nullopt});
    bool pending = testsupport::AwaitLookupPending(c.host);
    if (canceller.joinable()) canceller.join();
    ASSERT_FALSE(resp.ok());
    if (c.cancel) {
      EXPECT_NE(resp.error().As<context::CanceledError>(), nullptr) << resp.error().message();
    } else {
      EXPECT_NE(resp.error().As<http::LimitError>(), nullptr) << resp.error().message();
    }
    EXPECT_TRUE(pending);
  }
}

size_t Threads() {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists();
  return n;
}

// An IP address needs no lookup, and an open body holds no thread.
TEST(HttpTest, OpenBodyHoldsNoThread) {
  RawServer srv("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nab");
  size_t before = Threads();
  auto resp = Get(srv.URL() + "/");
  ASSERT_TRUE(resp.ok()) << resp.error().message();
  EXPECT_LE(Threads(), before);
  auto body = http::ReadBody(*resp);
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error().message(), "unexpected EOF");
}

// A body that runs to the end of a TLS connection is whole only when the
// server says so with close_notify; a connection cut without it is an error.
TEST(HttpTest, TlsBodyToTheEndNeedsCloseNotify) {
  const auto& certs = fake::TestCerts::Get();
  for (bool notify : {true, false}) {
    SCOPED_TRACE(notify);
    auto l = testsupport::ListenLoopback();
    std::thread srv([&] {
      SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate_chain_file(ctx, certs.localhost.cert_file.c_str());
      SSL_CTX_use_PrivateKey_file(ctx, certs.localhost.key_file.c_str(), SSL_FILETYPE_PEM);
      int c = accept(l.fd, nullptr, nullptr);
      SSL* s = SSL_new(ctx);
      SSL_set_fd(s, c);
      if (SSL_accept(s) == 1) {
        char buf[4096];
        (void)SSL_read(s, buf, sizeof buf);
        std::string r = "HTTP/1.1 200 OK\r\n\r\nfirst half";
        SSL_write(s, r.data(), static_cast<int>(r.size()));
        if (notify) SSL_shutdown(s);
      }
      ::shutdown(c, SHUT_RDWR);
      close(c);
      SSL_free(s);
      SSL_CTX_free(ctx);
    });
    auto resp =
        Get("https://localhost:" + std::to_string(l.port) + "/", {}, Trusting(certs.ca_file));
    srv.join();
    close(l.fd);
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    auto body = http::ReadBody(*resp);
    if (notify) {
      ASSERT_TRUE(body.ok()) << body.error().message();
      EXPECT_EQ(*body, "first half");
    } else {
      ASSERT_FALSE(body.ok());
      EXPECT_EQ(body.error().message(), "unexpected EOF");
    }
  }
}

}  // namespace

// Bodies past what one TLS record holds go out whole: every byte reaches
// the server, in order, however the writes are cut.
TEST(HttpTest, TlsRequestBodiesArriveWhole) {
  const auto& certs = fake::TestCerts::Get();
  fake::Server srv({certs.localhost.cert_file, certs.localhost.key_file});
  srv.Handle("PUT", "/upload", [](const fake::RecordedRequest& r) {
    return Reply::Text(200, std::to_string(r.body.size()));
  });
  http::ClientOptions o;
  o.ca_file = certs.ca_file;
  // A body that never goes out ends the test here, not at the server's
  // own limit.
  o.idle_timeout = std::chrono::seconds(10);
  const http::Client client(o);
  std::mt19937 rng(35);
  for (size_t size : {size_t{17} << 10, size_t{64} << 10, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    std::string body(size, '\0');
    for (char& c : body) c = static_cast<char>(rng());
    srv.ClearRequests();
    auto resp = client.Do(context::Background(), {"PUT", srv.URL() + "/upload", {}, body});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, 200);
    EXPECT_EQ(*http::ReadBody(*resp), std::to_string(size));
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].headers.Get("Content-Length"), std::to_string(size));
    EXPECT_TRUE(srv.Requests()[0].body == body) << srv.Requests()[0].body.size();
  }
}

// A server that offers nothing from TLS 1.2 up is refused in the
// handshake: nothing of the request, its token least of all, goes out.
TEST(HttpTest, TlsOlderThanOnePointTwoIsRefused) {
  const auto& certs = fake::TestCerts::Get();
  fake::OldTlsServer old;
  const std::string url = "https://" + old.HostPort() + "/";
  auto resp = Get(url, {{"Authorization", "Bearer secret"}}, Trusting(certs.ca_file));
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(),
            "Get \"" + url +
                "\": tls: the server offers no TLS version of 1.2 or later (older ones are "
                "refused)");
  EXPECT_EQ(old.handshakes(), 0);
  EXPECT_EQ(old.bytes_received(), 0u);
}

// Every request names the program unless its caller names something else,
// the tunnel's CONNECT included.
TEST(HttpTest, EveryRequestCarriesAUserAgent) {
  fake::Server srv;
  ASSERT_TRUE(Get(srv.URL() + "/").ok());
  ASSERT_TRUE(Get(srv.URL() + "/", {{"User-Agent", "caller/1"}}).ok());
  struct Agent {
    Agent() { http::SetUserAgent("tolv/v9.9.9"); }
    ~Agent() { http::SetUserAgent("tolv"); }
  } agent;
  ASSERT_TRUE(
      http::DefaultClient().Do(context::Background(), {"PUT", srv.URL() + "/", {}, "x"}).ok());
  RawServer proxy("HTTP/1.1 403 Forbidden\r\n\r\n");
  {
    ScopedEnv secure("HTTPS_PROXY", proxy.URL());
    EXPECT_FALSE(Get("https://api.example/").ok());
  }
  auto got = srv.Requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].headers.Values("User-Agent"), std::vector<std::string>{"tolv"});
  EXPECT_EQ(got[1].headers.Values("User-Agent"), std::vector<std::string>{"caller/1"});
  EXPECT_EQ(got[2].headers.Get("User-Agent"), "tolv/v9.9.9");
  EXPECT_NE(proxy.Head().find("\r\nUser-Agent: tolv/v9.9.9\r\n"), std::string::npos)
      << proxy.Head();
}

// A proxy that cannot be reached is named as the proxy, by its address and
// never with its credentials.
TEST(HttpTest, AProxyThatCannotBeReachedSaysSo) {
  int port;
  {
    fake::Server gone;
    port = gone.port();
  }
  const std::string at = "127.0.0.1:" + std::to_string(port);
  struct Case {
    const char* env;
    std::string url, proxy;
  } cases[] = {
      {"HTTPS_PROXY", "https://api.example/x", "http://user:hidden@" + at},
      {"HTTP_PROXY", "http://api.example/x", "http://user:hidden@" + at},
      {"HTTPS_PROXY", "https://api.example/x", "socks5://user:hidden@" + at},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proxy + " for " + c.url);
    ScopedEnv env(c.env, c.proxy);
    auto resp = Get(c.url);
    ASSERT_FALSE(resp.ok());
    const std::string msg = resp.error().message();
    EXPECT_EQ(msg.rfind("Get \"" + c.url + "\": proxy " + at + ": dial tcp " + at + ": ", 0), 0u)
        << msg;
    EXPECT_EQ(msg.find("hidden"), std::string::npos) << msg;
  }
}
