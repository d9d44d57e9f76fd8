// The operations client against the fake API server: how replies are read
// into records and typed errors, how requests are composed, and the debug
// dump.
#include "ostrel/client/operations/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/fake/api_server.h"

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
namespace runtime = ostrel::client::runtime;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Gives each test its own fake server, transport and client. A test sets the reply of an operation
// with Answer, calls the client, then checks the result or the request that server_ recorded.
// Member order matters: transport_ is built from server_.HostPort() and dump_, and client_ from
// transport_, so each must be declared after what it uses. Destruction runs the other way, so
// client_ goes before the server it talks to.
class ClientTest : public ::testing::Test {
 protected:
  // Takes any parameter record by value and returns it with a background context. The context is
  // needed because a record built field by field has a zero timeout, and without a context such a
  // call ends with "context deadline exceeded" before it reaches the server.
  template <class P>
  static P With(P p) {
    p.Context = context::Background();
    return p;
  }
  ops::CreateDatacenterParams Datacenter() {
    ops::CreateDatacenterParams p;
    p.Context = context::Background();
    p.ID = "r1";
    return p;
  }
  // Sets the reply under the operation's name. It stays in force for later calls of that operation
  // until another Answer replaces it, which is why a loop over requests needs only one Answer
  // before it.
  void Answer(std::string_view op, fake::Reply r) { server_.Answer(std::string(op), std::move(r)); }

  fake::APIServer server_;
  // Receives the transport's debug output by default. Tests that read the dump hand their own
  // writer to SetDebug instead.
  io::StringWriter dump_;
  // The base path is "/" and http is the one scheme, so request targets in the tests are the
  // operation's path with nothing in front.
  std::shared_ptr<runtime::Transport> transport_ = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{server_.HostPort(), "/", {"http"}}, dump_);
  std::unique_ptr<ops::ClientService> client_ = ops::New(transport_);
  runtime::AuthInfo auth_ = runtime::BearerToken("tok");
};

// Reading stops after the first JSON value, so text behind the record does not make the reply
// fail.
TEST_F(ClientTest, DeclaredSuccessReadsItsRecord) {
  Answer("createDatacenter",
         fake::Reply::Json(200, R"({"id":"r1","name":"n"} trailing data is not read)"));
  auto p = Datacenter();
  auto r = client_->CreateDatacenter(&p, auth_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->GetPayload().ID, "r1");
  EXPECT_EQ(r->GetPayload().Name, "n");

  // A body that is empty or only white space counts as no record: the call succeeds and the
  // payload keeps its default values instead of giving a JSON error.
  for (std::string body : {"", "  \n"}) {
    Answer("createDatacenter", fake::Reply::Json(200, body));
    auto empty = client_->CreateDatacenter(&p, auth_);
    ASSERT_TRUE(empty.ok()) << empty.error().message();
    EXPECT_EQ(empty->Payload, models::DatacenterHeader{});
  }
}

// For a list, a missing body, a JSON null and an empty array all give an empty vector, so callers
// need no separate null check on the list itself.
TEST_F(ClientTest, ListsReadNullAndEmptyAsEmpty) {
  auto p = With(ops::RetrieveStacksParams{});
  for (std::string body : {"", "null", "[]"}) {
    Answer("retrieveStacks", fake::Reply::Json(200, body));
    auto r = client_->RetrieveStacks(&p, auth_);
    ASSERT_TRUE(r.ok()) << body << ": " << r.error().message();
    EXPECT_TRUE(r->Payload.empty());
  }
  // A null element keeps its place as an empty optional: three elements in, size 3 out, with index
  // 1 unset. Callers must test an element before they dereference it.
  Answer("retrieveStacks", fake::Reply::Json(200, R"([{"id":"s1"},null,{"id":"s2"}])"));
  auto r = client_->RetrieveStacks(&p, auth_);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->Payload.size(), 3u);
  EXPECT_EQ(r->Payload[0]->ID, "s1");
  EXPECT_FALSE(r->Payload[1]);
  // An object where a list is declared is an error and not a list of one. The message names the
  // operation and the status, and the reader's own text follows the colon.
  Answer("retrieveStacks", fake::Reply::Json(200, R"({"id":"s1"})"));
  auto wrong = client_->RetrieveStacks(&p, auth_);
  ASSERT_FALSE(wrong.ok());
  EXPECT_THAT(wrong.error().message(),
              HasSubstr("cannot read the reply of retrieveStacks (status 200): "));
}

// The operation and the status are both part of an error's type. A 409 of createDatacenter is
// therefore neither its 422 type nor the 409 type of updateDatacenter, although all are conflicts
// or errors with a similar payload.
TEST_F(ClientTest, DeclaredErrorIsItsOwnTypeWithThePayload) {
  Answer("createDatacenter", fake::Reply::Json(409, R"({"code":409,"message":"m"})"));
  auto p = Datacenter();
  auto r = client_->CreateDatacenter(&p, auth_);
  ASSERT_FALSE(r.ok());
  errors::Error err = r.error();
  ASSERT_TRUE(err.Is<ops::CreateDatacenterConflict>());
  EXPECT_FALSE(err.Is<ops::CreateDatacenterUnprocessableEntity>());
  EXPECT_FALSE(err.Is<ops::UpdateDatacenterConflict>());
  EXPECT_EQ(err.message(),
            "[PUT /datacenters/{id}][409] createDatacenterConflict  &{Code:409 Message:m}");
  // Wrapping adds context to an error without hiding its type: As still finds the conflict and its
  // payload below the added text.
  auto* wrapped = errors::Wrap(err, "failed to create rack").As<ops::CreateDatacenterConflict>();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->GetPayload().Message, "m");
  EXPECT_EQ(wrapped->GetPayload().Code, 409);
}

// Runs one operation through combinations of status, content type and body. The content type picks
// the reader, and the status picks the record to fill. A declared error with an empty body keeps
// its type with a zero payload, while a body that cannot be read gives a "cannot read the reply"
// error in place of the typed one.
TEST_F(ClientTest, ReplyMatrix) {
  struct Case {
    std::string name;
    fake::Reply reply;
    std::string want;  // the error text; "" for a success
  } cases[] = {
      {"409 not JSON", fake::Reply::Json(409, "oops"),
       "cannot read the reply of createDatacenter (status 409): "},
      {"409 text with a body", fake::Reply::Text(409, "taken"),
       "cannot read the reply of createDatacenter (status 409): &{Code:0 Message:} of type Error "
       "cannot be read from a text body"},
      {"409 text without body", fake::Reply::Text(409, ""),
       "[PUT /datacenters/{id}][409] createDatacenterConflict  &{Code:0 Message:}"},
      {"422", fake::Reply::Json(422, R"({"code":422,"message":"bad <name> & size"})"),
       "[PUT /datacenters/{id}][422] createDatacenterUnprocessableEntity  &{Code:422 "
       "Message:bad <name> & size}"},
      {"500", fake::Reply::Json(500, R"({"code":5,"message":"down"})"),
       "[PUT /datacenters/{id}][500] createDatacenter default  &{Code:5 Message:down}"},
      {"302 without a location", fake::Reply::Json(302, ""),
       "[PUT /datacenters/{id}][302] createDatacenter default  &{Code:0 Message:}"},
      {"502 HTML page", fake::Reply::Text(502, "<html>bad gateway</html>", "text/html"),
       "cannot read the reply of createDatacenter (status 502): &{Code:0 Message:} of type Error "
       "cannot be read from a text body"},
      {"204 empty", fake::Reply::Json(204, ""),
       "unexpected success response: content available as default response in error (status "
       "204): {\"Payload\":{}}"},
      {"202 with HTML-like message", fake::Reply::Json(202, R"({"code":1,"message":"<b>&"})"),
       "unexpected success response: content available as default response in error (status "
       "202): {\"Payload\":{\"code\":1,\"message\":\"\\u003cb\\u003e\\u0026\"}}"},
      {"charset", fake::Reply::Text(200, R"({"id":"r1"})", "application/json; charset=utf-8"), ""},
      {"problem+json", fake::Reply::Text(409, "{}", "application/problem+json"),
       "no consumer: \"application/problem+json\""},
      {"malformed content type", fake::Reply::Text(409, "{}", "application json"),
       "parse content type: expected a slash after the type"},
      {"octet-stream record", fake::Reply::Text(200, R"({"id":"r1"})", "application/octet-stream"),
       ""},
  };
  auto p = Datacenter();
  for (auto& c : cases) {
    Answer("createDatacenter", c.reply);
    auto r = client_->CreateDatacenter(&p, auth_);
    // An empty want marks a success, and each such case carries the id "r1" in its body, so the
    // check also proves that the record was read under that content type.
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().message();
      EXPECT_EQ(r->Payload.ID, "r1") << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_THAT(r.error().message(), ::testing::StartsWith(c.want)) << c.name;
    }
  }

  // The default error keeps the HTTP status apart from the code in the payload: here Code() is 500
  // while the body says 5.
  Answer("createDatacenter", fake::Reply::Json(500, R"({"code":5,"message":"down"})"));
  auto r = client_->CreateDatacenter(&p, auth_);
  auto* d = r.error().As<ops::CreateDatacenterDefault>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Code(), 500);

  // A 2xx status that the operation does not declare is still a failure. The reply is read as the
  // default type and put inside an APIError, so callers find the status on the APIError and the
  // default reply through response().
  Answer("createDatacenter", fake::Reply::Json(204, ""));
  auto unexpected = client_->CreateDatacenter(&p, auth_);
  auto* api = unexpected.error().As<runtime::APIError>();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->code(), 204);
  EXPECT_TRUE(api->response().Is<ops::CreateDatacenterDefault>());
}

// The 422 payload of this operation is the common error record plus a parameter name. Code and
// message are reached directly on the payload, yet the text prints them nested under Error with
// Param beside it.
TEST_F(ClientTest, ParamErrorKeepsTheParameter) {
  const std::string body = R"({"code":422,"message":"m","param":"token"})";
  auto p = With(ops::CreateProviderAccountParams{});
  Answer("createProviderAccount", fake::Reply::Json(422, body));
  auto r = client_->CreateProviderAccount(&p, auth_);
  auto* e = r.error().As<ops::CreateProviderAccountUnprocessableEntity>();
  ASSERT_NE(e, nullptr) << r.error().message();
  EXPECT_EQ(e->Payload.Param, "token");
  EXPECT_EQ(e->Payload.Message, "m");
  EXPECT_EQ(r.error().message(),
            "[PUT /providers/{id}][422] createProviderAccountUnprocessableEntity  "
            "&{Error:{Code:422 Message:m} Param:token}");

  // The same body under 409 is read into the plain error record, so "param" is dropped without an
  // error. The text shows 409 from the status line and 422 from the body, because neither number
  // is derived from the other.
  Answer("createProviderAccount", fake::Reply::Json(409, body));
  auto conflict = client_->CreateProviderAccount(&p, auth_);
  EXPECT_EQ(conflict.error().message(),
            "[PUT /providers/{id}][409] createProviderAccountConflict  &{Code:422 Message:m}");
}

// The payload here is a string and not a record. A JSON reply must hold a JSON string, which loses
// its quotes, while a text reply is taken as it stands. With an empty 403 body the payload is
// empty, so the message ends in the two spaces that come before it.
TEST_F(ClientTest, AgentFeedCarriesText) {
  auto p = With(ops::AgentFeedParams{});
  Answer("agentFeed", fake::Reply::Json(403, R"("go away")"));
  EXPECT_EQ(client_->AgentFeed(&p, auth_).error().message(),
            "[GET /feeds/agent][403] agentFeedForbidden  go away");
  Answer("agentFeed", fake::Reply::Json(403, ""));
  EXPECT_EQ(client_->AgentFeed(&p, auth_).error().message(),
            "[GET /feeds/agent][403] agentFeedForbidden  ");
  Answer("agentFeed", fake::Reply::Text(200, "plain feed"));
  auto text = client_->AgentFeed(&p, auth_);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(text->Payload, "plain feed");
  // A JSON object is not turned into its text: under a JSON content type, anything that is to fill
  // this payload has to be a string.
  Answer("agentFeed", fake::Reply::Json(200, R"({"a":1})"));
  auto object = client_->AgentFeed(&p, auth_);
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().message(),
            "cannot read the reply of agentFeed (status 200): json: cannot unmarshal object into "
            "value of type string");
}

// Home is called without credentials and accepts a null parameter record. Its 200 reply has no
// payload, so a body that is not JSON does no harm.
TEST_F(ClientTest, HomeSendsNoCredentialsAndHasNoDefault) {
  Answer("home", fake::Reply::Json(200, "whatever <html>"));
  auto ok = client_->Home(nullptr);
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_EQ(ok->Error(), "[GET /][200] homeOK ");
  // The absent Authorization and Content-Type headers are part of the contract, while Accept is
  // sent all the same.
  auto call = server_.LastCall();
  EXPECT_EQ(call.request.target, "/");
  EXPECT_FALSE(call.request.headers.Has("Authorization"));
  EXPECT_FALSE(call.request.headers.Has("Content-Type"));
  EXPECT_EQ(call.request.headers.Get("Accept"), "application/json");
  // With no default reply to fall back on, each status other than 200 gives the same generic
  // error, even the successful 204. The body is not quoted: the doubled braces in the format
  // string print as {}.
  for (int status : {204, 404, 500}) {
    Answer("home", fake::Reply::Json(status, R"({"code":1})"));
    auto r = client_->Home(nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(),
              fmt::format("response status code does not match any response statuses defined "
                          "for this endpoint in the swagger spec (status {}): {{}}",
                          status));
  }
}

// A deletion that answers 200 succeeds whatever its body holds, since the reply declares no
// payload.
TEST_F(ClientTest, DeletionsDoNotReadTheirBody) {
  Answer("deleteDatacenter", fake::Reply::Json(200, "<not json>"));
  auto p = With(ops::DeleteDatacenterParams{});
  p.ID = "r1";
  auto r = client_->DeleteDatacenter(&p, auth_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Error(), "[DELETE /datacenters/{id}][200] deleteDatacenterOK ");
  // Without a Deletion the request has no body and Content-Length reads as empty, but Content-Type
  // is still sent.
  auto call = server_.LastCall();
  EXPECT_EQ(call.request.body, "");
  EXPECT_EQ(call.request.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(call.request.headers.Get("Content-Length"), "");

  // The caller's JSON goes out with its numbers as they were written: 1.50 stays 1.50, where a
  // trip through a double would print 1.5. One line feed ends the body.
  p.Deletion = models::AnyValue{json::Parse(R"({"force":true,"n":1.50})").value()};
  ASSERT_TRUE(client_->DeleteDatacenter(&p, auth_).ok());
  EXPECT_EQ(server_.LastCall().request.body, "{\"force\":true,\"n\":1.50}\n");
  p.Deletion = models::AnyValue{json::Value()};  // null: no body
  ASSERT_TRUE(client_->DeleteDatacenter(&p, auth_).ok());
  EXPECT_EQ(server_.LastCall().request.body, "");
}

// An operation with two declared successes returns both as optionals, and the status decides which
// one is set: 200 fills ok, 201 fills created. Callers must test before they read either.
TEST_F(ClientTest, TwoSuccessCreations) {
  auto p = With(ops::CreateServiceParams{});
  Answer("createService", fake::Reply::Json(200, R"({"id":"v1"})"));
  auto ok = client_->CreateService(&p, auth_);
  ASSERT_TRUE(ok.ok());
  ASSERT_TRUE(ok->ok);
  EXPECT_FALSE(ok->created);
  EXPECT_EQ(ok->ok->Payload.ID, "v1");
  Answer("createService", fake::Reply::Json(201, R"({"id":"v2"})"));
  auto created = client_->CreateService(&p, auth_);
  ASSERT_TRUE(created.ok());
  EXPECT_FALSE(created->ok);
  ASSERT_TRUE(created->created);
  EXPECT_EQ(created->created->Payload.ID, "v2");

  // A 202 is not among the declared successes, so it comes back as an APIError and not as one of
  // the optionals.
  auto b = With(ops::CreateServiceBindingParams{});
  Answer("createServiceBinding", fake::Reply::Json(202, ""));
  auto accepted = client_->CreateServiceBinding(&b, auth_);
  ASSERT_FALSE(accepted.ok());
  EXPECT_EQ(accepted.error().As<runtime::APIError>()->code(), 202);
}

// Log output is written to the caller's sink while the reply is still arriving. The gate holds the
// server between the two chunks until the opener thread lets it go on.
TEST_F(ClientTest, LogsStreamIntoTheSink) {
  auto p = With(ops::RetrieveEnvironmentLogsParams{});
  p.EnvironmentID = "e1";
  auto gate = std::make_shared<fake::Gate>();
  fake::Reply streamed;
  streamed.headers.Set("Content-Type", "application/octet-stream");
  streamed.Chunk("12;first line\n").WaitFor(gate).Chunk("13;second line");
  Answer("retrieveEnvironmentLogs", streamed);
  io::StringWriter sink;
  // Polls up to 500 times, 10 ms apart, so about five seconds at most. The gate is then opened
  // either way; without that limit, a first line that never came would leave the call and the test
  // waiting for each other.
  std::thread opener([&] {
    // The first line reaches the sink before the server sends the rest.
    for (int i = 0; i < 500 && sink.str().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    gate->Open();
  });
  auto r = client_->RetrieveEnvironmentLogs(&p, auth_, &sink);
  // Join before the first ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  opener.join();
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(sink.str(), "12;first line\n13;second line");
  // The payload is the caller's own sink pointer and not a copy of the text, so the sink has to
  // outlive the result.
  EXPECT_EQ(r->GetPayload(), &sink);

  // A JSON body cannot be streamed into the sink and fails, but an empty body under the same
  // content type succeeds. Neither call writes a byte to other.
  Answer("retrieveEnvironmentLogs", fake::Reply::Json(200, "{}"));
  io::StringWriter other;
  EXPECT_FALSE(client_->RetrieveEnvironmentLogs(&p, auth_, &other).ok());
  Answer("retrieveEnvironmentLogs", fake::Reply::Json(200, ""));
  EXPECT_TRUE(client_->RetrieveEnvironmentLogs(&p, auth_, &other).ok());
  EXPECT_EQ(other.str(), "");
}

TEST_F(ClientTest, RequestComposition) {
  Answer("createDatacenter", fake::Reply::Json(200, "{}"));
  // An id fills exactly one path segment, so a slash in it becomes %2F. The dots of "." and ".."
  // are escaped too, or the path could be folded into its parent. An id that looks like the
  // placeholder is escaped and not filled in again, and an empty id leaves the trailing slash.
  struct Case {
    std::string id, path;
  } ids[] = {{"a/b c", "/datacenters/a%2Fb%20c"}, {"..", "/datacenters/%2E%2E"},
             {".", "/datacenters/%2E"},           {"", "/datacenters/"},
             {"{id}", "/datacenters/%7Bid%7D"},   {"x?y#z", "/datacenters/x%3Fy%23z"}};
  for (const auto& c : ids) {
    auto p = Datacenter();
    p.ID = c.id;
    ASSERT_TRUE(client_->CreateDatacenter(&p, auth_).ok()) << c.id;
    EXPECT_EQ(server_.LastCall().request.target, c.path);
  }

  // A null record: the default timeout, no context, no body.
  ASSERT_TRUE(client_->CreateDatacenter(nullptr, auth_).ok());
  auto call = server_.LastCall();
  EXPECT_EQ(call.request.method, "PUT");
  EXPECT_EQ(call.request.target, "/datacenters/");
  EXPECT_EQ(call.request.body, "");
  EXPECT_EQ(call.request.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(call.request.headers.Get("Authorization"), "Bearer tok");

  // A body is its JSON and one line feed, <, > and & as they are.
  auto p = Datacenter();
  p.Datacenter = models::NewDatacenter{.Name = "a<b>&c"};
  ASSERT_TRUE(client_->CreateDatacenter(&p, auth_).ok());
  EXPECT_EQ(server_.LastCall().request.body, "{\"name\":\"a<b>&c\"}\n");

  Answer("retrieveEnvironmentLogs", fake::Reply::Json(200, ""));
  // An empty deployment is left out just like an unset one. Times are cut to milliseconds, not
  // rounded: 7'999'999 ns gives .007, the same as 7'000'000. An offset of 3600 seconds prints as
  // +01:00, with the plus sent as %2B because a bare + in a query stands for a space, as in d+1.
  struct Logs {
    std::optional<std::string> deployment;
    std::optional<models::DateTime> start;
    std::string query;
  } logs[] = {
      {std::nullopt, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"d 1", models::FromCivil(2021, 1, 2, 9, 5, 3, 7'000'000),
       "?deploymentID=d+1&startAt=2021-01-02T09%3A05%3A03.007Z"},
      {std::nullopt, models::FromCivil(2021, 1, 2, 10, 5, 3, 7'999'999, 3600),
       "?startAt=2021-01-02T10%3A05%3A03.007%2B01%3A00"},
  };
  for (const auto& l : logs) {
    auto lp = With(ops::RetrieveEnvironmentLogsParams{});
    lp.EnvironmentID = "e1";
    lp.DeploymentID = l.deployment;
    lp.StartAt = l.start;
    io::DiscardWriter sink;
    ASSERT_TRUE(client_->RetrieveEnvironmentLogs(&lp, auth_, &sink).ok());
    EXPECT_EQ(server_.LastCall().request.target, "/environments/e1/logs" + l.query);
  }

  Answer("retrieveDatacenters", fake::Reply::Json(200, "[]"));
  // The optional keeps unset and false apart: unset sends no query at all, while false is sent in
  // full.
  for (auto [metrics, query] : std::initializer_list<std::pair<std::optional<bool>, std::string>>{
           {std::nullopt, ""}, {false, "?includeMetrics=false"}, {true, "?includeMetrics=true"}}) {
    auto rp = With(ops::RetrieveDatacentersParams{});
    rp.IncludeMetrics = metrics;
    ASSERT_TRUE(client_->RetrieveDatacenters(&rp, auth_).ok());
    EXPECT_EQ(server_.LastCall().request.target, "/datacenters" + query);
  }

  Answer("retrieveServiceState", fake::Reply::Json(200, "{}"));
  auto sp = With(ops::RetrieveServiceStateParams{});
  // Within one query an empty string is dropped but a false flag is kept. The ids were left empty
  // too, and their segments remain as double slashes in the target.
  sp.IncludeSettings = "";
  sp.IncludeMetrics = false;
  ASSERT_TRUE(client_->RetrieveServiceState(&sp, auth_).ok());
  EXPECT_EQ(server_.LastCall().request.target, "/stacks//services//state?includeMetrics=false");
}

// The record's timeout counts only when no context is set. The zero timeout that fails the first
// call does nothing once p has a context.
TEST_F(ClientTest, DeadlineOnlyWithoutAContext) {
  Answer("retrieveEnvironments", fake::Reply::Json(200, "[]"));
  ops::RetrieveEnvironmentsParams p;  // built field by field: a zero timeout
  auto at_once = client_->RetrieveEnvironments(&p, auth_);
  ASSERT_FALSE(at_once.ok());
  EXPECT_EQ(
      at_once.error().message(),
      fmt::format("Get \"http://{}/environments\": context deadline exceeded", server_.HostPort()));
  // The deadline is met before anything is sent, so the server has seen no call.
  EXPECT_TRUE(server_.Calls().empty());

  p.Context = context::Background();
  EXPECT_TRUE(client_->RetrieveEnvironments(&p, auth_).ok());
  // The New function is what supplies the 30 second timeout. It sets no context, so this call runs
  // on the timeout alone.
  auto timed = ops::NewRetrieveEnvironmentsParams();
  EXPECT_EQ(timed.timeout, std::chrono::seconds(30));
  EXPECT_FALSE(timed.Context);
  EXPECT_TRUE(client_->RetrieveEnvironments(&timed, auth_).ok());

  // A context ends a call that waits on the server.
  auto gate = std::make_shared<fake::Gate>();
  fake::Reply held = fake::Reply::Json(200, "");
  held.Chunk("[").WaitFor(gate).Chunk("]");
  Answer("retrieveEnvironments", held);
  auto [ctx, cancel] = context::WithCancel(context::Background());
  // Counted before the call starts, so that before + 1 can only be reached by the request made
  // below and not by the earlier ones.
  const size_t before = server_.server().Requests().size();
  // Waits until the request has arrived and only then cancels, so the test covers a call that is
  // already waiting on the server and not one stopped before it was sent.
  auto canceller = std::thread([&, cancel = cancel] {
    server_.server().WaitForRequests(before + 1);
    cancel();
  });
  p.Context = ctx;
  auto r = client_->RetrieveEnvironments(&p, auth_);
  canceller.join();
  // Opened before the assertions, so that a failed ASSERT cannot leave the server's reply held
  // while the fixture is torn down.
  gate->Open();
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error().message(), HasSubstr("context canceled"));
}

// Makes five calls that each carry a secret in another place: the Authorization header, a request
// body, a reply body, a signed URL and a streamed log. The dump must show none of them, while the
// caller still receives the full values.
TEST_F(ClientTest, DebugDumpShowsNoSecret) {
  io::StringWriter dump;
  transport_->SetDebug(true, &dump);
  auto tok = runtime::BearerToken("access-token-value");

  Answer("createProviderAccount", fake::Reply::Json(200, R"({"id":"p1"})"));
  auto p = With(ops::CreateProviderAccountParams{});
  p.ID = "p1";
  models::NewProviderAccount account;
  account.Credentials = models::ProviderAccountCredentials{};
  account.Credentials->Token = "cloud-api-token";
  p.Provider = account;
  ASSERT_TRUE(client_->CreateProviderAccount(&p, tok).ok());

  Answer("retrieveRackDebuggingKit",
         fake::Reply::Json(200, R"({"formations":[{"mainSSHPrivateKey":"PRIVATE-KEY"}]})"));
  auto kit = With(ops::RetrieveRackDebuggingKitParams{});
  ASSERT_TRUE(client_->RetrieveRackDebuggingKit(&kit, tok).ok());

  Answer("updateStackTaggedConfigVars", fake::Reply::Json(200, R"({"vars":[{"value":"V2"}]})"));
  auto vars = With(ops::UpdateStackTaggedConfigVarsParams{});
  models::TaggedConfigVarChanges changes;
  changes.Changes = std::vector<std::optional<models::TaggedConfigVarChange>>{
      models::TaggedConfigVarChange{.Key = "K", .Value = "CONFIG-SECRET"}};
  vars.Vars = changes;
  ASSERT_TRUE(client_->UpdateStackTaggedConfigVars(&vars, tok).ok());

  Answer(
      "createDeployment",
      fake::Reply::Json(201, R"({"sourceUploadURL":"https://store.example/b?X-Signature=SIG"})"));
  auto dep = With(ops::CreateDeploymentParams{});
  auto created = client_->CreateDeployment(&dep, tok);
  ASSERT_TRUE(created.ok());
  // The masking touches only the dump: the caller gets the URL with its signature, and the dump
  // shows the same URL with the query left out.
  EXPECT_EQ(created->Payload.SourceUploadURL, "https://store.example/b?X-Signature=SIG");

  Answer("retrieveEnvironmentLogs",
         fake::Reply::Text(200, "STREAMED-LOG-LINE", "application/octet-stream"));
  auto logs = With(ops::RetrieveEnvironmentLogsParams{});
  io::StringWriter sink;
  ASSERT_TRUE(client_->RetrieveEnvironmentLogs(&logs, tok, &sink).ok());
  EXPECT_EQ(sink.str(), "STREAMED-LOG-LINE");

  std::string text = dump.str();
  // The check looks for plain substrings in the whole dump, so a value added here must not turn up
  // elsewhere by chance, for example within a header or a path.
  for (const char* secret : {"access-token-value", "cloud-api-token", "PRIVATE-KEY",
                             "CONFIG-SECRET", "V2", "SIG", "STREAMED-LOG-LINE"}) {
    EXPECT_THAT(text, Not(HasSubstr(secret)));
  }
  EXPECT_THAT(text, HasSubstr("Authorization: [masked]\n"));
  EXPECT_THAT(text, HasSubstr("PUT /providers/p1 HTTP/1.1\n"));
  EXPECT_THAT(text, HasSubstr(R"("sourceUploadURL":"https://store.example/b?[query left out]")"));
  // Two dumps per call, each ending in a line break.
  size_t requests = 0, replies = 0;
  // Request lines end in " HTTP/1.1" and status lines start with "HTTP/1.1 ", so the two searches
  // do not count each other's lines. Moving at one step past each hit keeps find from returning
  // the same place again.
  for (size_t at = 0; (at = text.find(" HTTP/1.1\n", at)) != std::string::npos; ++at) ++requests;
  for (size_t at = 0; (at = text.find("\nHTTP/1.1 ", at)) != std::string::npos; ++at) ++replies;
  EXPECT_EQ(requests, 5u);
  // A status line at the very start of the dump has no line break before it, so the search above
  // would miss it; the comparison adds 1 in that case and 0 otherwise.
  EXPECT_EQ(replies + (text.rfind("HTTP/1.1 ", 0) == 0), 5u);
}

TEST_F(ClientTest, DebugDumpShowsTheUserAgentThatGoesOut) {
  io::StringWriter dump;
  transport_->SetDebug(true, &dump);
  // The user agent is set through a free function and would outlast this test. The destructor puts
  // "tolv" back even when a failed ASSERT leaves the test early.
  struct Agent {
    Agent() { http::SetUserAgent("tolv/v7.7.7 (test)"); }
    ~Agent() { http::SetUserAgent("tolv"); }
  } agent;
  Answer("retrieveStacks", fake::Reply::Json(200, "[]"));
  auto p = With(ops::RetrieveStacksParams{});
  ASSERT_TRUE(client_->RetrieveStacks(&p, auth_).ok());
  auto calls = server_.Calls("retrieveStacks");
  ASSERT_EQ(calls.size(), 1u);
  const std::string sent = calls[0].request.headers.Get("User-Agent");
  EXPECT_EQ(sent, "tolv/v7.7.7 (test)");
  // Compares the dump with the header the server received, not with the string set above. The line
  // breaks on both sides make sure that the whole header line matches.
  EXPECT_THAT(dump.str(), HasSubstr("\nUser-Agent: " + sent + "\n"));
}

// The transport takes its debug switch from the environment when it is built, so each case sets
// DEBUG first and then constructs a new one. An empty value, "0" and "false" mean off; "1" and
// "yes" mean on.
TEST(DebugSwitchTest, FollowsTheEnvironment) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{"", false}, {"0", false}, {"false", false}, {"1", true}, {"yes", true}};
  io::DiscardWriter discard;
  for (const auto& c : cases) {
    setenv("DEBUG", c.value, 1);
    EXPECT_EQ(runtime::Transport(runtime::TransportConfig{}, discard).debug(), c.on) << c.value;
  }
  // DEBUG is still "yes" from the last case. It has to go first, or the next check would pass
  // without OSTREL_DEBUG having any effect.
  unsetenv("DEBUG");
  setenv("OSTREL_DEBUG", "1", 1);
  EXPECT_TRUE(runtime::DebugFromEnvironment());
  unsetenv("OSTREL_DEBUG");
  EXPECT_FALSE(runtime::DebugFromEnvironment());
}

}  // namespace
