#include "platform/http/http.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/fake/certs.h"
#include "tests/fake/server.h"

namespace {

using fake::Reply;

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
    std::thread closer([&, body] {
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

}  // namespace
