/*
 * Checks the fake platform that other end-to-end tests rely on, both as a separate program and as
 * objects inside the test process. Call sends one HTTP request and reduces the reply to an Answer,
 * ResultText picks a string out of a reply's "result" object, and SignIn chains the two to turn an
 * e-mail address and password into a token. The tests take the servers' addresses from the Env()
 * map, then either call them directly or hand the map to a Runner that starts the command-line
 * program against them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/json/json.h"
#include "tests/e2e/runner.h"
#include "tests/fake/platform.h"
#include "tests/fake/standalone.h"

namespace {

TEST(FakePlatformTest, StandaloneServerPrintsItsSettingsAndStopsAtEndOfInput) {
  e2e::Runner r(e2e::BuildDir() + "/tests/fake/fake_platform");
  // The empty input is what ends the server: it sees end of input at once, so it has to print its
  // settings and exit by itself. The 20 seconds turn a server that keeps running into a failure
  // instead of a hang.
  auto res = r.Run({}, "", std::chrono::seconds(20));
  EXPECT_FALSE(res.timed_out);
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("export TOLV_TESTING_SERVER_URL=http://127.0.0.1:"), std::string::npos)
      << res.out;
  EXPECT_NE(res.out.find("export TOLV_TESTING_IDENTITY_URL=http://127.0.0.1:"), std::string::npos);
  EXPECT_NE(res.out.find("export TOLV_TESTING_IDENTITY_CLIENT_KEY="), std::string::npos);
  EXPECT_NE(res.err.find(fake::StandalonePlatform::kEmail), std::string::npos) << res.err;
}

struct Answer {
  int status = 0;
  std::string body;
};

// An empty authorization sends no header at all, which differs from sending a blank one. A request
// that gets no reply is recorded as a test failure and comes back as status 0, so a caller's check
// for a particular status fails too. EXPECT is used because ASSERT cannot return from a function
// that has a value to give.
Answer Call(const std::string& method, const std::string& url, std::string authorization = "",
            std::optional<std::string> body = std::nullopt) {
  http::Headers headers;
  if (!authorization.empty()) headers.Set("Authorization", authorization);
  auto resp =
      http::Client().Do(context::Background(), {method, url, std::move(headers), std::move(body)});
  EXPECT_TRUE(resp.ok()) << url;
  if (!resp.ok()) return {};
  return {resp->status_code, http::ReadBody(*resp).value()};
}

// Text that does not parse, a missing "result" or key, and a value that is not a string all give
// "", so callers need just one check for emptiness.
std::string ResultText(const std::string& envelope, std::string_view key) {
  auto v = json::Parse(envelope);
  const json::Value* result = v.ok() ? json::Field(*v, "result") : nullptr;
  const json::Value* text = result != nullptr ? json::Field(*result, key) : nullptr;
  return text != nullptr && text->is_string() ? text->text() : "";
}

// A token as the program gets one: a one-time code for the e-mail address
// and password, exchanged with the client key.
std::string SignIn(const std::string& identity_url, const std::string& email,
                   const std::string& password) {
  // The address and password are pasted into the JSON unescaped, so they must hold no quotes or
  // backslashes.
  auto code = Call("POST", identity_url + "/authentication_codes", "",
                   R"({"email":")" + email + R"(","password":")" + password +
                       R"(","redirectURI":"https://app.corvalen.example/authorize"})");
  EXPECT_EQ(code.status, 201) << code.body;
  const std::string redirect = ResultText(code.body, "authenticatedRedirectURI");
  const size_t at = redirect.find("?code=");
  if (at == std::string::npos) return "";
  // The code is whatever follows "?code=", six characters long, up to the end of the address:
  // "/authorize?code=abc" gives "abc". It must therefore be the last parameter. The DELETE both
  // uses up the code and returns the token, and it is authorized by the client key, not by the
  // user.
  auto token = Call("DELETE", identity_url + "/authentication_codes/" + redirect.substr(at + 6),
                    std::string("Bearer ") + fake::IdentityService::kClientKey);
  EXPECT_EQ(token.status, 200) << token.body;
  return ResultText(token.body, "token");
}

TEST(FakePlatformTest, StandaloneAPIAnswersOnlyTokensItsIdentityServiceIssued) {
  fake::StandalonePlatform standalone;
  auto env = standalone.Env();
  const std::string api = env.at("TOLV_TESTING_SERVER_URL");
  const std::string token =
      SignIn(env.at("TOLV_TESTING_IDENTITY_URL"), fake::StandalonePlatform::kEmail,
             fake::StandalonePlatform::kPassword);
  // This has to stop the test: with an empty token the size() - 1 below would wrap around, and the
  // accepted case would shrink to the bare "Bearer " that is also listed as refused.
  ASSERT_FALSE(token.empty());
  // Tokens of this run are not the numbered ones the test fakes hand out.
  // (random hex may itself begin with a digit, so only all digits is a
  // numbered one).
  EXPECT_NE(token.find_first_not_of("0123456789", token.starts_with("tok-") ? 4 : 0),
            std::string::npos)
      << token;

  // The refused cases sit close to the accepted one: a character too many, one too few, another
  // scheme, no scheme. A server that compared just a prefix, or ignored the scheme, would let one
  // of them in.
  struct Case {
    std::string authorization;
    bool accepted;
  } cases[] = {
      {"", false},
      {"Bearer", false},
      {"Bearer ", false},
      {"Bearer tok-1", false},
      {"Bearer tok-2", false},
      {"Bearer " + token + "x", false},
      {"Bearer " + token.substr(0, token.size() - 1), false},
      {"Basic " + token, false},
      {token, false},
      {"Bearer " + token, true},
  };
  for (const auto& c : cases) {
    auto got = Call("GET", api + "/environments", c.authorization);
    if (c.accepted) {
      // Answered by the platform's state (501 while it keeps nothing).
      EXPECT_NE(got.status, 401) << got.body;
    } else {
      EXPECT_EQ(got.status, 401) << c.authorization;
      EXPECT_EQ(got.body, R"({"code":401,"message":"unauthorized"})");
    }
  }
  // Unknown paths too are refused before they are looked for.
  EXPECT_EQ(Call("GET", api + "/nowhere").status, 401);
  // The same path gives 404 once the token is right, which shows that the 401 above came from the
  // token check and not from the path.
  EXPECT_EQ(Call("GET", api + "/nowhere", "Bearer " + token).status, 404);
  // The home route needs no token.
  EXPECT_EQ(Call("GET", api + "/").status, 200);

  // The identity service knows the token for what it is.
  EXPECT_TRUE(standalone.identity().Valid(token));
  EXPECT_FALSE(standalone.identity().Valid(""));
  auto me = Call("GET", env.at("TOLV_TESTING_IDENTITY_URL") + "/me", "Bearer " + token);
  EXPECT_EQ(me.status, 200);
  EXPECT_NE(me.body.find(fake::StandalonePlatform::kEmail), std::string::npos) << me.body;
}

TEST(FakePlatformTest, StandaloneSignUpTellsTheActivationCode) {
  std::vector<std::string> lines;
  std::mutex mu;
  // The callback may run on a server thread while the test reads the lines, hence the lock on both
  // sides. It holds references to lines and mu, so both are declared before standalone and outlive
  // it.
  fake::StandalonePlatform standalone(fake::StandaloneOptions{{}, {}, [&](const std::string& l) {
                                                                std::lock_guard lock(mu);
                                                                lines.push_back(l);
                                                              }});
  auto env = standalone.Env();
  e2e::Runner r;
  r.SetEnvs(env);
  // The input ends where the code is asked for: the account waits.
  auto up = r.Run({"identity", "sign-up"}, "Eve\nEff\neve@example.com\npw\npw\n");
  EXPECT_EQ(up.exit_code, 1) << up.out << up.err;
  auto account = standalone.identity().Find("eve@example.com");
  ASSERT_TRUE(account.has_value());
  EXPECT_FALSE(account->activated);
  const std::string code = account->activation_code;
  EXPECT_EQ(code.size(), 6u);
  EXPECT_NE(code, "424242");
  {
    std::lock_guard lock(mu);
    EXPECT_THAT(lines, ::testing::Contains("activation code for eve@example.com: " + code));
  }
  // The password is right, so the 403 comes from the account still waiting for activation; SignIn
  // expects 201 from the same call.
  EXPECT_EQ(Call("POST", env.at("TOLV_TESTING_IDENTITY_URL") + "/authentication_codes", "",
                 R"({"email":"eve@example.com","password":"pw","redirectURI":"x"})")
                .status,
            403);

  // Signing in to the waiting account takes the password and then the activation code, which
  // completes the sign-up that was cut off above.
  auto in = r.Run({"identity", "sign-in", "-e", "eve@example.com"}, "pw\n" + code + "\n");
  EXPECT_EQ(in.exit_code, 0) << in.out << in.err;
  EXPECT_TRUE(standalone.identity().Valid(standalone.identity().TokenOf("eve@example.com")));
  // No token is passed here: whoami depends on what the sign-in before it stored, so it must use
  // the same Runner.
  auto who = r.Run({"identity", "whoami"});
  EXPECT_NE(who.out.find("Email:       eve@example.com\n"), std::string::npos) << who.out;
}

TEST(FakePlatformTest, TestBuildRunsPointedAtTheFakes) {
  // The request below is made by the test process itself, which has not been given the
  // SSL_CERT_FILE setting. The Runner's child process gets it through platform.Env().
  fake::Platform platform({0, true});
  auto home = http::Client().Do(context::Background(),
                                {"GET", platform.api().URL() + "/", {}, std::nullopt});
  // Without the test CA the fake's certificate is refused...
  EXPECT_FALSE(home.ok());
  e2e::Runner r;
  r.SetEnvs(platform.Env());
  EXPECT_EQ(platform.Env().at("SSL_CERT_FILE").empty(), false);
  auto res = r.Run({"--help"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("Corvalen CLI"), std::string::npos);
}

}  // namespace
