#include "identity/identity.h"

#include <gtest/gtest.h>

#include "identity/envelope.h"
#include "platform/io/io.h"
#include "platform/logging/plain.h"
#include "tests/fake/server.h"

namespace {

using fake::Reply;

class IdentityClientTest : public ::testing::Test {
 protected:
  identity::Config Cfg(std::string key = "") {
    return identity::Config{std::move(key), srv_.URL()};
  }
  void SetUp() override {
    srv_.SetFallback([this](const fake::RecordedRequest&) {
      std::lock_guard lock(mu_);
      return next_;
    });
  }
  // Every request from now on gets this answer.
  void Answer(Reply r) {
    std::lock_guard lock(mu_);
    next_ = std::move(r);
  }
  fake::RecordedRequest Last() { return srv_.Requests().back(); }

  const context::Context ctx_ = context::Background();
  std::mutex mu_;
  Reply next_;
  fake::Server srv_;
};

TEST_F(IdentityClientTest, TheEnvelopeStatusDecidesNotTheHttpStatus) {
  Answer(Reply::Json(
      500,
      R"({"status":201,"result":{"authenticatedRedirectURI":"https://cb/authorize?state=1&code=c0de&code=other"}})"));
  auto code = identity::NewSignIn(Cfg()).RequestAuthentication(
      ctx_, {"me@example.com", "p<w>&\"", "https://cb/authorize"});
  ASSERT_TRUE(code.ok()) << code.error().message();
  EXPECT_EQ(code->Code, "c0de");
  auto req = Last();
  EXPECT_EQ(req.method + " " + req.target, "POST /authentication_codes");
  EXPECT_EQ(
      req.body,
      R"({"email":"me@example.com","password":"p\u003cw\u003e\u0026\"","redirectURI":"https://cb/authorize"})");
  EXPECT_FALSE(req.headers.Has("Content-Type"));
  EXPECT_FALSE(req.headers.Has("Authorization"));

  Answer(Reply::Json(201, R"({"status":500,"error":{"message":"boom"}})"));
  auto up = identity::NewSignUp(Cfg()).Submit(ctx_, {"a@b", "pw", "Ann", "Bee", "https://cb"});
  ASSERT_FALSE(up.ok());
  EXPECT_TRUE(up.error().Is<identity::OperationErr>());
  EXPECT_EQ(up.error().message(), "boom: ");
  EXPECT_EQ(Last().method + " " + Last().target, "POST /users");
  EXPECT_EQ(
      Last().body,
      R"({"email":"a@b","password":"pw","firstName":"Ann","lastName":"Bee","redirectURI":"https://cb"})");
}

TEST_F(IdentityClientTest, AnswersThatAreNoEnvelope) {
  struct Case {
    Reply reply;
    std::string want;  // the error's text, or its beginning when it ends with "..."
  } cases[] = {
      {Reply::Text(502, "<html>bad gateway</html>", "text/html"),
       "failed to parse operation response status 502"},
      {Reply::Text(200, R"({"status":201})", "application/JSON"),
       "failed to parse operation response status 200"},
      {Reply::Json(200, "not json"), "server response deserialization error: ..."},
      {Reply::Json(200, R"({"status":"201"})"), "server response deserialization error: ..."},
      {Reply::Json(200, R"({"status":201.5})"), "server response deserialization error: ..."},
      {Reply::Json(200, R"({"status":201,"result":{"authenticatedRedirectURI":5}})"),
       "server response deserialization error: ..."},
      {Reply::Json(200, "null"), ": "},
      {Reply::Text(200, R"({"status":418,"error":{"message":"teapot","domain":"d"}})",
                   "application/problem+json; charset=utf-8"),
       "teapot: "},
      {Reply::Json(200, R"({"status":201,"result":{"authenticatedRedirectURI":"http://[::1"}})"),
       "something went wrong while parsing the authorization redirect uri: ..."},
  };
  for (auto& c : cases) {
    Answer(c.reply);
    auto code = identity::NewSignIn(Cfg()).RequestAuthentication(ctx_, {});
    ASSERT_FALSE(code.ok()) << c.want;
    const std::string got = code.error().message();
    if (c.want.ends_with("...")) {
      EXPECT_EQ(got.rfind(c.want.substr(0, c.want.size() - 3), 0), 0u) << got;
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST_F(IdentityClientTest, SignInRefusals) {
  Answer(Reply::Json(200, R"({"status":401})"));
  auto denied = identity::NewSignIn(Cfg()).RequestAuthentication(ctx_, {});
  ASSERT_TRUE(denied.error().Is<identity::ErrCredentialsRejected>());
  EXPECT_EQ(denied.error().message(), "");

  Answer(Reply::Json(403, R"({"status":403,"error":{"message":"activate first"}})"));
  auto pending = identity::NewSignIn(Cfg()).RequestAuthentication(ctx_, {});
  ASSERT_TRUE(pending.error().Is<identity::ErrPendingActivation>());
  EXPECT_EQ(pending.error().message(), "activate first");

  Answer(Reply::Json(
      201, R"({"status":201,"result":{"authenticatedRedirectURI":"https://cb/authorize"}})"));
  auto empty = identity::NewSignIn(Cfg()).RequestAuthentication(ctx_, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->Code, "");
}

TEST_F(IdentityClientTest, OperationErrListsFields) {
  identity::OperationErr one({"d", "invalid user", {{"email", {"taken", "too long"}}}});
  EXPECT_EQ(one.Text(), "invalid user: email: taken, too long");
  identity::OperationErr two({"d", "m", {{"a", {"x"}}, {"b", {}}}});
  EXPECT_EQ(two.Text(), "m: a: xb: ");

  Answer(Reply::Json(
      422, R"({"status":422,"error":{"message":"invalid","fields":{"password":["short"]}}})"));
  auto up = identity::NewSignUp(Cfg()).Submit(ctx_, {});
  EXPECT_EQ(up.error().message(), "invalid: password: short");
  ASSERT_NE(up.error().As<identity::OperationErr>(), nullptr);
  EXPECT_EQ(up.error().As<identity::OperationErr>()->OpErr.fields.at("password")[0], "short");
}

TEST_F(IdentityClientTest, SignUpOutcomes) {
  Answer(Reply::Json(200, R"({"status":201,"result":{"instructions":"check your mail"}})"));
  auto ok = identity::NewSignUp(Cfg()).Submit(ctx_, {});
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Message, "check your mail");
  Answer(Reply::Json(409, R"({"status":409,"error":{"message":"taken"}})"));
  auto taken = identity::NewSignUp(Cfg()).Submit(ctx_, {});
  EXPECT_TRUE(taken.error().Is<identity::EmailTakenErr>());
  EXPECT_EQ(taken.error().message(), "taken");
}

TEST_F(IdentityClientTest, NegotiateSendsTheCodeAsOneSegmentWithTheKey) {
  Answer(Reply::Json(200, R"({"status":200,"result":{"token":"tok-1"}})"));
  auto tok = identity::NewTokenNegotiator(Cfg("0123456789ABCDEF0123456789ABCDEF"))
                 .Negotiate(ctx_, {"a/b?c%d e+"});
  ASSERT_TRUE(tok.ok()) << tok.error().message();
  EXPECT_EQ(tok->Token, "tok-1");
  auto req = Last();
  EXPECT_EQ(req.method + " " + req.target, "DELETE /authentication_codes/a%2Fb%3Fc%25d%20e%2B");
  EXPECT_EQ(req.headers.Get("Authorization"), "Bearer 0123456789ABCDEF0123456789ABCDEF");

  Answer(Reply::Json(200, R"({"status":404,"error":{"message":"unknown code"}})"));
  auto bad = identity::NewTokenNegotiator(Cfg()).Negotiate(ctx_, {"x"});
  EXPECT_TRUE(bad.error().Is<identity::ErrInvalidAuthenticationCode>());
  EXPECT_EQ(bad.error().message(), "unknown code");

  srv_.ClearRequests();
  auto none = identity::NewTokenNegotiator(Cfg()).Negotiate(ctx_, {""});
  EXPECT_FALSE(none.ok());
  EXPECT_TRUE(srv_.Requests().empty());
}

TEST_F(IdentityClientTest, RetrieveUserOrNobody) {
  Answer(Reply::Json(200, R"({"status":200,"result":{"user":{
      "id":"u-1","email":"me@example.com","firstName":"Ann","lastName":"Bee",
      "createdAt":"2024-02-03T04:05:06Z","properties":{"plan":"free"}}}})"));
  auto me = identity::NewMe(Cfg("tok")).Retrieve(ctx_);
  ASSERT_TRUE(me.ok()) << me.error().message();
  ASSERT_TRUE(me->has_value());
  EXPECT_EQ((*me)->id, "u-1");
  EXPECT_EQ((*me)->lastName, "Bee");
  EXPECT_EQ((*me)->properties.at("plan"), "free");
  EXPECT_TRUE((*me)->createdAt.has_value());
  EXPECT_EQ(Last().method + " " + Last().target, "GET /me");
  EXPECT_EQ(Last().headers.Get("Authorization"), "Bearer tok");

  Answer(Reply::Json(401, R"({"status":401,"error":{"message":"bad token"}})"));
  auto nobody = identity::NewMe(Cfg("tok")).Retrieve(ctx_);
  ASSERT_TRUE(nobody.ok());
  EXPECT_FALSE(nobody->has_value());

  Answer(Reply::Json(200, R"({"status":200,"result":{"user":{"createdAt":"yesterday"}}})"));
  EXPECT_FALSE(identity::NewMe(Cfg("tok")).Retrieve(ctx_).ok());
}

// A reply with 100,000 keys at each level of the envelope (some 6 MB):
// every one is read, and the members the records take are found wherever
// they are. No time is measured here; bench/json shows that reading grows
// linearly with the number of keys.
TEST_F(IdentityClientTest, AHugeReplyIsReadWhole) {
  constexpr int kKeys = 100000;
  std::string filler, props;
  for (int i = 0; i < kKeys; ++i) {
    filler += "\"x" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    props += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\":\"v" +
             std::to_string(i) + "\"";
  }
  // The keys that matter come last and the first "status" is overridden.
  const std::string body = "{\"status\":500," + filler + "\"result\":{" + filler + "\"user\":{" +
                           filler + "\"id\":\"u-1\",\"properties\":{" + props +
                           ",\"p7\":\"again\"}}},\"Status\":200}";
  ASSERT_GT(body.size(), 1300000u);
  Answer(Reply::Json(200, body));
  auto me = identity::NewMe(Cfg("tok")).Retrieve(ctx_);
  ASSERT_TRUE(me.ok()) << me.error().message();
  ASSERT_TRUE(me->has_value());
  EXPECT_EQ((*me)->id, "u-1");
  ASSERT_EQ((*me)->properties.size(), static_cast<size_t>(kKeys));
  EXPECT_EQ((*me)->properties.at("p0"), "v0");
  EXPECT_EQ((*me)->properties.at("p7"), "again");
  EXPECT_EQ((*me)->properties.at("p99999"), "v99999");
}

// What a broken answer's error says: the kind of damage and its place,
// nothing of the text.
TEST_F(IdentityClientTest, DeserializationErrorsNameThePlaceOnly) {
  struct Case {
    std::string body;
    const char* want;
  } cases[] = {
      {"",
       "server response deserialization error: unexpected end of JSON input at line 1, "
       "column 1 (offset 0)"},
      {R"({"status":201,"result":{"token":"s3cr3t)",
       "server response deserialization error: unexpected end of JSON input at line 1, column "
       "40 (offset 39)"},
      {"{\"status\":201,\n\"result\":{\"token\":s3cr3t}}",
       "server response deserialization error: invalid character looking for beginning of "
       "value at line 2, column 19 (offset 33)"},
      {R"({"status":"s3cr3t"})",
       "server response deserialization error: cannot unmarshal string into field status of "
       "type int"},
      {R"({"status":99999999999999999999})",
       "server response deserialization error: cannot unmarshal number into field status of "
       "type int"},
      {R"({"status":200,"result":{"token":7}})",
       "server response deserialization error: cannot unmarshal number into field token of type "
       "string"},
  };
  for (const auto& c : cases) {
    Answer(Reply::Json(200, c.body));
    auto tok = identity::NewTokenNegotiator(Cfg("key")).Negotiate(ctx_, {"code"});
    ASSERT_FALSE(tok.ok()) << c.body;
    EXPECT_EQ(tok.error().message(), c.want);
  }
}

class ActivationTest : public IdentityClientTest {
 protected:
  void SetUp() override {
    IdentityClientTest::SetUp();
    logging::SetStd(&plain_);
  }
  void TearDown() override { logging::SetStd(nullptr); }
  errors::Error Activate(const std::string& code = "12 34/5") {
    return identity::NewActivator(Cfg()).Activate(ctx_, "https://cb.example/authorize",
                                                  "me+x@example.com", code);
  }
  io::StringWriter log_;
  logging::Plain plain_{log_};
};

TEST_F(ActivationTest, TheRedirectTargetDecides) {
  struct Case {
    Reply reply;
    std::string want;  // "" for success
  } cases[] = {
      {Reply::Text(302, "").Header("Location",
                                   "https://cb.example/authorize/activation-success?x=1"),
       ""},
      {Reply::Text(303, "").Header("Location", "http://other.example/invalid-activation"),
       "invalid activation code"},
      {Reply::Text(302, "").Header("Location", "/elsewhere?email=me%2Bx%40example.com"),
       "failed to activate: Get \"" + srv_.URL() + "/elsewhere\": redirect-detected"},
      {Reply::Text(200, "ok"), ""},
      {Reply::Text(500, "down"), "failed to activate: unexpected status 500"},
  };
  for (auto& c : cases) {
    Answer(c.reply);
    errors::Error err = Activate();
    EXPECT_EQ(err.message(), c.want);
    if (c.want == "invalid activation code") {
      EXPECT_TRUE(err.Is<identity::ErrInvalidActivationCode>());
    }
  }
  auto req = Last();
  EXPECT_EQ(req.path, "/activate/12%2034%2F5");
  EXPECT_EQ(req.query,
            "email=me%2Bx%40example.com&redirect_to=https%3A%2F%2Fcb.example%2Fauthorize");
  EXPECT_NE(log_.str().find("activation res: 200\n"), std::string::npos) << log_.str();
  EXPECT_NE(log_.str().find("activation res: 500\n"), std::string::npos) << log_.str();
}

TEST_F(ActivationTest, FailuresNeverShowTheCodeOrTheAddress) {
  Answer(
      Reply::Text(302, "").Header("Location", "/activate/SECRET/again?email=me%2Bx%40example.com"));
  std::string text = Activate("SECRET").message();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find("example.com"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("failed to activate: Get ", 0), 0u) << text;

  // Nobody listens on the port of a server that is gone.
  std::string gone;
  {
    fake::Server tmp;
    gone = tmp.URL();
  }
  identity::Config cfg{"k", gone};
  text = identity::NewActivator(cfg)
             .Activate(ctx_, "https://cb", "me@example.com", "SECRET")
             .message();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_EQ(text.find("me@example.com"), std::string::npos) << text;
  text = identity::NewTokenNegotiator(cfg).Negotiate(ctx_, {"SECRET"}).error().message();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  EXPECT_NE(text.find("/authentication_codes/<redacted>"), std::string::npos) << text;

  identity::Config bad{"", "no address"};
  EXPECT_EQ(identity::NewActivator(bad)
                .Activate(ctx_, "", "", "c")
                .message()
                .rfind("failed to activate: ", 0),
            0u);
}

}  // namespace
