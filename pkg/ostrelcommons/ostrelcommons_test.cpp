/*
 * Follows the server choice from the environment to the request that arrives: endpoint and config,
 * joined raw URL, then clients and raw calls against fake servers that record what they receive.
 * The choice is read from process-wide variables, so each fixture test sets its own value before
 * asking for a config or client, and the fixture clears up around it. The excerpt tests stand
 * apart from this and feed texts and bodies directly to the functions that shorten a server's
 * reply.
 */
#include "pkg/ostrelcommons/ostrelcommons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pkg/ostrelcommons/api.h"
#include "platform/secrets/secrets.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "tests/fake/server.h"
#include "tests/fake/ws_server.h"

namespace {

// SetUp removes the build-default override and TearDown the variable the tests set, so no server
// choice leaks from one test into the next.
class ServerChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("TOLV_TESTING_SERVER_URL"); }
  void TearDown() override { unsetenv("CORVALEN_SERVER_URL"); }
  static void SetURL(const char* v) { setenv("CORVALEN_SERVER_URL", v, 1); }
  iostreams::TestIOStreams io_;
};

TEST_F(ServerChoiceTest, UnsetOrEmptyGivesTheDefaultHostOverHttps) {
  // The unset case has to run first, because SetURL leaves the variable defined, though empty, for
  // the second pass.
  for (bool set_empty : {false, true}) {
    if (set_empty) SetURL("");
    auto cfg = ostrelcommons::GetCfg(io_);
    EXPECT_EQ(cfg.Host, buildsettings::APIHost());
    EXPECT_EQ(cfg.Schemes, (std::vector<std::string>{"https"}));
    EXPECT_EQ(cfg.BasePath, "/");
  }
}

TEST_F(ServerChoiceTest, BuildDefaultURLWhenTheVariableIsEmpty) {
  setenv("TOLV_TESTING_SERVER_URL", "http://built.example:81/x", 1);
  SetURL("");
  auto cfg = ostrelcommons::GetCfg(io_);
  // Removed as soon as the config is made, since TearDown clears only the other variable.
  unsetenv("TOLV_TESTING_SERVER_URL");
  EXPECT_EQ(cfg.Host, "built.example:81");
  EXPECT_EQ(cfg.Schemes, (std::vector<std::string>{"http"}));
}

TEST_F(ServerChoiceTest, PathAndQueryOfTheURLAreIgnored) {
  SetURL("http://localhost:8080/api?x=1");
  auto cfg = ostrelcommons::GetCfg(io_);
  EXPECT_EQ(cfg.Host, "localhost:8080");
  EXPECT_EQ(cfg.Schemes, (std::vector<std::string>{"http"}));
  EXPECT_EQ(cfg.BasePath, "/");
  // The base path "/" and the path's own leading slash are joined as they are: "http" + "://" +
  // "localhost:8080" + "/" + "/environments/e1/logs" gives the double slash.
  EXPECT_EQ(ostrelcommons::RawURL(cfg, "/environments/e1/logs"),
            "http://localhost:8080//environments/e1/logs");
}

TEST_F(ServerChoiceTest, HostlessValueIsLeftToTheHttpLayer) {
  // Without "//" the text before the colon is taken as the scheme, so "localhost" ends up there
  // and the address stays empty.
  SetURL("localhost:8080");
  auto ep = ostrelcommons::EnvEndpoint();
  ASSERT_TRUE(ep.ok());
  EXPECT_EQ(ep->address, "");
  EXPECT_EQ(ep->scheme, "localhost");
  // Null identities will do here, as RawGet takes its token from the options and never asks ids_.
  // The URL becomes "localhost" + "://" + "" + "/" + "/x", hence the four slashes in the message.
  auto resp = ostrelcommons::NewApi(io_, nullptr).RawGet(context::Background(), "/x", {});
  ASSERT_FALSE(resp.ok());
  EXPECT_EQ(resp.error().message(),
            R"(Get "localhost:////x": unsupported protocol scheme "localhost")");
}

TEST_F(ServerChoiceTest, UnparsableURLEndsTheProcess) {
  SetURL("http://%zz");
  auto ep = ostrelcommons::EnvEndpoint();
  ASSERT_FALSE(ep.ok());
  const std::string want =
      R"(failed to parse CORVALEN_SERVER_URL: parse "http://%zz": invalid URL escape "%zz")";
  EXPECT_EQ(ep.error().message(), want);
  // The threadsafe style runs the test binary again for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // EXPECT_EXIT matches the child's standard error, so the message must go to the process's own
  // streams and not to io_.
  auto sys = iostreams::System();
  EXPECT_EXIT(ostrelcommons::NewClient(*sys), ::testing::ExitedWithCode(1),
              ::testing::HasSubstr(want));
  // NewApi alone does not read the variable; the exit comes when RawGet asks for the server.
  EXPECT_EXIT((void)ostrelcommons::NewApi(*sys, nullptr).RawGet(context::Background(), "/x", {}),
              ::testing::ExitedWithCode(1), ::testing::HasSubstr(want));
}

TEST_F(ServerChoiceTest, EveryClientReadsTheVariableAfresh) {
  SetURL("http://one.example:1");
  auto a = ostrelcommons::NewClient(io_);
  SetURL("https://two.example:2");
  auto b = ostrelcommons::NewClient(io_);
  // The first client must keep its own host and scheme after the variable has moved on.
  EXPECT_EQ(a.transport->config().Host, "one.example:1");
  EXPECT_EQ(a.transport->Scheme(), "http");
  EXPECT_EQ(b.transport->config().Host, "two.example:2");
  EXPECT_EQ(b.transport->Scheme(), "https");
}

TEST_F(ServerChoiceTest, RawGetSendsDoubleSlashPathAndTokenOnlyWhenGiven) {
  fake::Server srv;
  srv.HandlePrefix("GET", "//environments/",
                   [](const auto&) { return fake::Reply::Text(401, "denied"); });
  SetURL(srv.URL().c_str());
  for (std::string token : {"", "tok"}) {
    // Emptied on each pass so that at(0) below is the request of this token and not of the one
    // before.
    srv.ClearRequests();
    auto resp = ostrelcommons::NewApi(io_, nullptr)
                    .RawGet(context::Background(),
                            "/environments/e1/logs?startAt=2021-03-04T05%3A06%3A07.089Z", {token});
    ASSERT_TRUE(resp.ok()) << resp.error().message();
    EXPECT_EQ(resp->status_code, 401);  // any status comes back for the caller
    EXPECT_EQ(*http::ReadBody(*resp), "denied");
    auto r = srv.Requests().at(0);
    EXPECT_EQ(r.target, "//environments/e1/logs?startAt=2021-03-04T05%3A06%3A07.089Z");
    // The whole list of values is compared, so an empty token must mean no header at all, not a
    // header with an empty value.
    EXPECT_EQ(r.headers.Values("Authorization"),
              token.empty() ? std::vector<std::string>{} : std::vector<std::string>{"Bearer tok"});
  }
}

// A server that echoes the token where the excerpt is cut: the body is
// read far enough that the token is masked whole before the cut, whatever
// pieces the body comes in.
TEST(ReplyExcerptTest, ATokenAcrossTheCutIsMaskedWhole) {
  const std::string token = "tok-0123456789-abcdefghij-klmnopqrstuv";
  secrets::Hold(token);
  // A body that hands out at most piece bytes per Read and reports the end only on a later call,
  // which makes ReadReplyExcerpt gather its text over many reads.
  struct Trickle : http::Body {
    explicit Trickle(std::string t, size_t piece) : text(std::move(t)), piece(piece) {}
    errors::Result<size_t> Read(char* p, size_t n) override {
      if (at == text.size()) return io::Eof();
      n = std::min({n, piece, text.size() - at});
      std::memcpy(p, text.data() + at, n);
      at += n;
      return n;
    }
    errors::Error Close() override { return {}; }
    std::string text;
    size_t piece, at = 0;
  };
  // The token has 38 bytes, so the starts cover each position around the 200-byte cut: from 150 to
  // 162 it ends by byte 200, from 163 to 199 it straddles the cut, and from 200 on it lies wholly
  // past it.
  for (size_t start = 150; start <= 205; ++start) {
    for (size_t piece : {1u, 7u, 4096u}) {
      SCOPED_TRACE(std::to_string(start) + " in pieces of " + std::to_string(piece));
      // The 300 trailing bytes make the text overrun the limit for every start, so the dots are
      // always due.
      Trickle body(std::string(start, '.') + token + " is refused" + std::string(300, '!'), piece);
      const std::string shown = ostrelcommons::ReadReplyExcerpt(body);
      // Looks for every beginning of the token from "tok-" upwards, so a token cut in two is
      // caught as well as a whole one.
      for (size_t k = 4; k <= token.size(); ++k) {
        EXPECT_EQ(shown.find(token.substr(0, k)), std::string::npos) << shown;
      }
      EXPECT_TRUE(shown.ends_with("...")) << shown;
      // From 200 on the mask itself falls behind the cut and cannot show. At 199 it must still
      // appear whole, not cut after its first byte.
      if (start < 200) {
        EXPECT_NE(shown.find("[masked]"), std::string::npos) << shown;
      }
    }
  }
  // Held secrets belong to the process and would otherwise go on masking text in later tests.
  secrets::ForgetAllForTesting();
}

// The reply excerpt of the refused log stream and build log: at most 200
// bytes, never half a character, trailing white space gone, controls
// escaped after the cut.
TEST(ReplyExcerptTest, CutOnACharacterBoundaryTrimmedAndEscaped) {
  const std::string e_acute = "\xc3\xa9";
  // The limit counts bytes before the dots: 198 letters and the two-byte character make exactly
  // 200 and stay, and only the "z" is cut. With 195 letters and five blanks the cut falls right
  // before "tail", then the blanks go too.
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"not found\r\n  ", "not found"},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), std::string(200, 'a') + "..."},
      // The two bytes of the last character straddle the limit.
      {std::string(199, 'a') + e_acute + "z", std::string(199, 'a') + "..."},
      {std::string(198, 'a') + e_acute + "z", std::string(198, 'a') + e_acute + "..."},
      // White space at the end of the kept text goes, before the dots.
      {std::string(195, 'a') + "     " + "tail", std::string(195, 'a') + "..."},
      {"bad\x1b[2Jpage\n", strconv::EscapeControls("bad\x1b[2Jpage")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.size());
    EXPECT_EQ(ostrelcommons::ReplyExcerpt(c.text), c.want);
    // Read from a body, the same text; the body is closed.
    io::StringReader body(c.text);
    // Passes reads on to the string reader and records the Close, which the excerpt must do even
    // when the text ends early. It holds only a reference, so the reader is declared first and
    // outlives it.
    struct Closing : http::Body {
      explicit Closing(io::Reader& r) : r_(r) {}
      errors::Result<size_t> Read(char* p, size_t n) override { return r_.Read(p, n); }
      errors::Error Close() override {
        closed = true;
        return {};
      }
      io::Reader& r_;
      bool closed = false;
    } closing(body);
    EXPECT_EQ(ostrelcommons::ReadReplyExcerpt(closing), c.want);
    EXPECT_TRUE(closing.closed);
  }
}

TEST(WebsocketURLTest, SchemesMapAndDoubleSlashStays) {
  EXPECT_EQ(ostrelcommons::WebsocketURL("https://h:8443//stacks/s/services/v/run"),
            "wss://h:8443//stacks/s/services/v/run");
  EXPECT_EQ(ostrelcommons::WebsocketURL("http://h//stacks/s/services/v/run"),
            "ws://h//stacks/s/services/v/run");
}

TEST_F(ServerChoiceTest, RawWSDialsWithBearerAlwaysAndHandsBackRefusals) {
  fake::WsServer srv;
  srv.Handle("//stacks/s1/services/v1/run", [](const auto&, fake::WsPeer& p) {
    (void)p.Write({false, "hello"});
    (void)p.Read();
  });
  srv.Refuse("//stacks/s1/services/gone/run", 404, R"({"message":"no such service"})");
  // Given as http because WebsocketURL turns only http and https into websocket schemes; the dial
  // then goes to ws.
  SetURL(("http://" + srv.HostPort()).c_str());

  auto d = ostrelcommons::NewApi(io_, nullptr)
               .RawWS(context::Background(), "/stacks/s1/services/v1/run", {""});
  ASSERT_FALSE(d.err) << d.err.message();
  EXPECT_EQ(d.response->status_code, 101);
  EXPECT_EQ(d.conn->ReadMessage()->data, "hello");
  (void)d.conn->Close();
  auto first = srv.Requests().at(0);
  EXPECT_EQ(first.target, "//stacks/s1/services/v1/run");
  // "Bearer " with nothing after it; the server's parser trims the blank.
  EXPECT_EQ(first.headers.Get("Authorization"), "Bearer");

  // A refusal must give both an error text with status and body and the reply itself, so a caller
  // can examine the status without parsing the message.
  auto refused = ostrelcommons::NewApi(io_, nullptr)
                     .RawWS(context::Background(), "/stacks/s1/services/gone/run", {"tok"});
  EXPECT_EQ(refused.err.message(),
            R"(websocket: bad handshake: 404 Not Found: {"message":"no such service"})");
  ASSERT_TRUE(refused.response.has_value());
  EXPECT_EQ(refused.response->status_code, 404);
  // Requests are not cleared between the two dials, so the refused one is the second on record.
  EXPECT_EQ(srv.Requests().at(1).headers.Get("Authorization"), "Bearer tok");
}

}  // namespace
