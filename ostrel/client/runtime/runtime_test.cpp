/*
 * Pins down the runtime's text-level behaviour without a server: path composition, media types,
 * parameter writing, the bearer header and the debug dumps. The first two tests walk tables of
 * inputs and expected results, while the others build requests and replies by hand and compare
 * what comes out. An errors::Error converts to true when it holds a failure, so ASSERT_FALSE on a
 * call means that it succeeded.
 */
#include <gtest/gtest.h>

#include "ostrel/client/runtime/dump.h"
#include "ostrel/client/runtime/reply.h"
#include "ostrel/client/runtime/request.h"

namespace runtime = ostrel::client::runtime;

namespace {

// The rows cover two separate steps: base and template are joined and cleaned, while values are
// only escaped. That is why "/api/" with "//x/./y/../z" shrinks to "/api/x/z", but a value of ".."
// survives as "%2E%2E".
TEST(ComposePathTest, JoinsCleansAndEscapesValuesAsOneSegment) {
  struct Case {
    std::string base, tmpl;
    std::map<std::string, std::string, std::less<>> values;
    std::string want;
  } cases[] = {
      {"/", "/datacenters/{id}", {{"id", "a/b c"}}, "/datacenters/a%2Fb%20c"},
      {"/", "/datacenters/{id}", {{"id", ""}}, "/datacenters/"},
      // Dots alone would move the request to another path.
      {"/", "/datacenters/{id}", {{"id", "."}}, "/datacenters/%2E"},
      {"/", "/datacenters/{id}/debugging-kit", {{"id", ".."}}, "/datacenters/%2E%2E/debugging-kit"},
      {"/", "/datacenters/{id}", {{"id", "..x"}}, "/datacenters/..x"},
      // A value never forms a placeholder, and is never cleaned.
      {"/", "/a/{x}/{y}", {{"x", "{y}"}, {"y", "v"}}, "/a/%7By%7D/v"},
      {"/", "/a/{x}", {{"x", "-_.~$&+:=@"}}, "/a/-_.~$&+:=@"},
      {"/", "/a/{x}", {{"x", "%;,?"}}, "/a/%25%3B%2C%3F"},
      {"/", "/a/{x}", {{"x", "é"}}, "/a/%C3%A9"},
      {"/", "/", {}, "/"},
      {"", "/deployments", {}, "/deployments"},
      {"api", "/deployments", {}, "/api/deployments"},
      {"/api/", "//x/./y/../z", {}, "/api/x/z"},
      {"/", "/a/", {}, "/a/"},
      {"/", "/a/{missing}", {}, "/a/{missing}"},
  };
  for (const auto& c : cases) {
    // The base and template are printed on failure because the loop runs many rows through this
    // one line.
    EXPECT_EQ(runtime::ComposePath(c.base, c.tmpl, c.values), c.want) << c.base << " " << c.tmpl;
  }
}

// Parsing and choosing a consumer are checked apart, since a well-formed type may have no
// consumer: "application/problem+json" parses, yet its "+json" suffix does not select the JSON
// consumer.
TEST(MediaTypeTest, ParsesAndPicksConsumers) {
  struct Case {
    std::string text;
    std::string type;  // "" when parsing fails
    std::optional<runtime::ConsumerKind> consumer;
  } cases[] = {
      {"application/json", "application/json", runtime::ConsumerKind::kJSON},
      {"Application/JSON; charset=utf-8", "application/json", runtime::ConsumerKind::kJSON},
      {" text/plain ;charset=\"utf\\\"8\"", "text/plain", runtime::ConsumerKind::kText},
      {"text/html", "text/html", runtime::ConsumerKind::kText},
      {"application/octet-stream", "application/octet-stream", runtime::ConsumerKind::kByteStream},
      {"application/xml", "application/xml", runtime::ConsumerKind::kXML},
      {"text/csv", "text/csv", runtime::ConsumerKind::kCSV},
      {"application/problem+json", "application/problem+json", std::nullopt},
      {"", "", std::nullopt},
      {"json", "", std::nullopt},
      {"application/", "", std::nullopt},
      {"application/json x", "", std::nullopt},
      {"application/json; charset", "", std::nullopt},
      {"application/json; a=1; a=2", "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto mt = runtime::ParseMediaType(c.text);
    // An empty expected type marks a row that must be refused, such as a type without a subtype, a
    // parameter without a value or a repeated parameter name. The consumer column is not looked at
    // for these rows.
    if (c.type.empty()) {
      EXPECT_FALSE(mt.ok()) << c.text;
      continue;
    }
    // Must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(mt.ok()) << c.text << ": " << mt.error().message();
    EXPECT_EQ(mt->type, c.type);
    EXPECT_EQ(runtime::ConsumerFor(mt->type), c.consumer) << c.text;
  }
  // The table compares no parameters, so the quoted value is checked here: its outer quotes are
  // removed and the escaped quote inside becomes a plain one.
  EXPECT_EQ(runtime::ParseMediaType(" text/plain ;charset=\"utf\\\"8\"")->params.at("charset"),
            "utf\"8");
}

TEST(WriteParamsTest, WritesByKindAndStopsOnMismatch) {
  // One spec for each rule of presence; the values below follow the same order, as WriteParams
  // matches them by index.
  const runtime::ParamSpec specs[] = {{"b", runtime::ParamKind::kQueryBool},
                                      {"id", runtime::ParamKind::kPath},
                                      {"t", runtime::ParamKind::kQueryText},
                                      {"u", runtime::ParamKind::kQueryText}};
  const runtime::ParamValue values[] = {{runtime::ParamKind::kQueryBool, true, "false"},
                                        {runtime::ParamKind::kPath, true, ""},
                                        {runtime::ParamKind::kQueryText, true, ""},
                                        {runtime::ParamKind::kQueryText, false, "x"}};
  runtime::ClientRequest req("GET", "/x/{id}");
  ASSERT_FALSE(runtime::WriteParams(specs, values, req));
  // Only "b" arrives: the text "false" is a value like any other for a present bool. "t" is
  // present but empty, and "u" has text but is not present, so both are left out.
  EXPECT_EQ(req.query(), (std::map<std::string, std::vector<std::string>>{{"b", {"false"}}}));
  // at() throws if the entry is missing, so this also proves that an empty path value is still
  // recorded.
  EXPECT_EQ(req.path_params().at("id"), "");
  EXPECT_FALSE(req.body());

  const runtime::ParamValue wrong[] = {{runtime::ParamKind::kPath, true, "x"}};
  runtime::ClientRequest other("GET", "/x");
  // One spec against one value, so the count agrees and the kinds differ: query bool against path.
  EXPECT_TRUE(runtime::WriteParams(std::span(specs).first(1), wrong, other));
  // Four specs against one value, which fails on the count before any kind is compared.
  EXPECT_TRUE(runtime::WriteParams(specs, wrong, other));
}

TEST(BearerTokenTest, SetsTheHeader) {
  runtime::ClientRequest req("GET", "/");
  ASSERT_FALSE(runtime::BearerToken("t0k")->AuthenticateRequest(req, nullptr));
  EXPECT_EQ(req.headers().Get("Authorization"), "Bearer t0k");
}

// Covers what a dump shows and what it withholds. Credentials are masked with default options too,
// whereas bodies and URL queries are withheld only where the options ask for it.
TEST(DumpTest, MasksCredentialsAndLeavesOutSecretBodies) {
  http::Request req;
  req.method = "PUT";
  req.headers.Set("Accept", "application/json");
  // Lower-case on purpose: the masking has to find the header whatever its case, and the dump
  // keeps the name as it was set.
  req.headers.Set("authorization", "Bearer s3cret");
  req.body = "{\"token\":\"cloud-key\"}\n";
  std::string shown = runtime::DumpRequest(req, "/providers/p1", "h:1", {});
  // The length of 22 is the 21 characters of the JSON text plus its final line feed.
  EXPECT_EQ(shown,
            "PUT /providers/p1 HTTP/1.1\nHost: h:1\nAccept: application/json\n"
            "authorization: [masked]\nUser-Agent: " +
                http::UserAgent() + "\nContent-Length: 22\n\n{\"token\":\"cloud-key\"}\n");
  // A User-Agent of the request's own is the one that goes out.
  req.headers.Set("User-Agent", "caller/2");
  shown = runtime::DumpRequest(req, "/providers/p1", "h:1", {});
  EXPECT_EQ(shown.find("User-Agent: " + http::UserAgent()), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nUser-Agent: caller/2\n"), std::string::npos) << shown;
  req.headers.Del("User-Agent");
  // With the body left out, the header must still be masked, so both secrets are searched for.
  std::string secret = runtime::DumpRequest(req, "/providers/p1", "h:1", {.request_body = false});
  EXPECT_EQ(secret.find("s3cret"), std::string::npos);
  EXPECT_EQ(secret.find("cloud-key"), std::string::npos);
  EXPECT_NE(secret.find("[body left out]"), std::string::npos);

  http::Response resp;
  resp.proto = "HTTP/1.1";
  resp.status = "201 Created";
  resp.headers.Set("Content-Type", "application/json");
  // Values under these keys lose everything after the "?", at any depth: the second match sits in
  // an object inside an array, and its "u?k" is not even a full URL.
  const std::string_view keys[] = {"sourceUploadURL"};
  std::string body =
      R"({"id":"d","sourceUploadURL":"https://store/b?sig=abc&x=1","n":[{"sourceUploadURL":"u?k"}]})";
  EXPECT_EQ(
      runtime::DumpReply(resp, &body, {.url_keys = keys}),
      "HTTP/1.1 201 Created\nContent-Type: application/json\n\n"
      R"({"id":"d","sourceUploadURL":"https://store/b?[query left out]","n":[{"sourceUploadURL":"u?[query left out]"}]})");
  // Text that is not JSON cannot be searched for the keys, so with url_keys set its content must
  // not appear.
  std::string not_json = "sig=abc";
  EXPECT_EQ(runtime::DumpReply(resp, &not_json, {.url_keys = keys}).find("sig"), std::string::npos);
  EXPECT_EQ(runtime::DumpReply(resp, &body, {.reply_body = false}).find("sig"), std::string::npos);
  // A streamed reply has no bytes to show, hence the null body and the fixed note in its place.
  EXPECT_NE(
      runtime::DumpReply(resp, nullptr, {.reply_streamed = true}).find("[streamed body not shown]"),
      std::string::npos);
}

}  // namespace
