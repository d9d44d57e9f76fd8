/*
 * These tests check the fake API on three levels. Route matching is tried as a plain function from
 * method and path to an operation name and its path parameters. Scripted, default and missing
 * answers are then checked over HTTP, through the program's own client. The waiting test skips
 * HTTP and hands requests straight to the API object, so it controls exactly when each call is
 * recorded.
 */
#include "tests/fake/api_server.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/http/http.h"

namespace {

TEST(MatchAPIRouteTest, RoutesByMethodAndSegments) {
  // A row with an empty operation expects no match, and its params are not compared.
  struct Case {
    std::string method, path, operation;
    std::map<std::string, std::string> params;
  } cases[] = {
      {"GET", "/", "home", {}},
      {"PUT", "/datacenters/", "createDatacenter", {{"id", ""}}},
      {"PATCH", "/datacenters/a%2Fb", "updateDatacenter", {{"id", "a/b"}}},
      {"GET",
       "/providers/p/regions//sizes",
       "retrieveProviderAccountRegionSizes",
       {{"id", "p"}, {"region", ""}}},
      {"PUT",
       "/invitations/environments/my%20env",
       "replyEnvironmentInvitation",
       {{"environmentName", "my env"}}},
      {"POST",
       "/stacks/s/deployments/d/build/logs/reads",
       "createDeploymentBuildLogTicket",
       {{"stackId", "s"}, {"deploymentId", "d"}}},
      {"GET", "/datacenters/x/y", "", {}},
      {"POST", "/datacenters", "", {}},
      {"GET", "//environments", "", {}},
  };
  // Segments are split before they are decoded: "/datacenters/a%2Fb" yields the single id "a/b",
  // while "/datacenters/x/y" has one segment too many. An empty segment still counts, so
  // "/datacenters/" gives an empty id.
  for (const auto& c : cases) {
    auto m = fake::MatchAPIRoute(c.method, c.path);
    if (c.operation.empty()) {
      EXPECT_FALSE(m) << c.path;
      continue;
    }
    // Fatal, because the next lines dereference the match.
    ASSERT_TRUE(m) << c.path;
    EXPECT_EQ(m->operation, c.operation);
    EXPECT_EQ(m->path_params, c.params) << c.path;
  }
  // Pins the size of the route table; adding or removing a route means changing this number too.
  EXPECT_EQ(fake::APIRoutes().size(), 49u);
}

TEST(APIServerTest, AnswersOnAServerItDoesNotOwn) {
  // Declared outside the inner block so that it outlives the API object and can be asked again
  // afterwards.
  fake::Server shared;
  auto get = [&](const std::string& path) {
    http::Request req;
    req.url = shared.URL() + path;
    auto resp = http::DefaultClient().Do(context::Background(), req);
    EXPECT_TRUE(resp.ok());
    auto body = http::ReadBody(*resp);
    return std::to_string(resp->status_code) + " " + body.value();
  };
  {
    fake::APIServer api(shared);
    api.Answer("retrieveEnvironments", fake::Reply::Json(200, "[]"));
    EXPECT_EQ(get("/environments"), "200 []");
    // A known route without a script answers 501 and names the operation; a path with no route
    // answers 404.
    EXPECT_EQ(get("/providers"),
              R"(501 {"code":501,"message":"no reply scripted for retrieveProviderAccounts"})");
    EXPECT_EQ(get("/nowhere").substr(0, 3), "404");
    auto calls = api.Calls();
    // Guards the index and back() below, which need a non-empty list.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].operation, "retrieveEnvironments");
    // A call that matched no route is still recorded, with an empty operation.
    EXPECT_EQ(calls.back().operation, "");
    // The listing and the filter see the same calls, in order.
    EXPECT_EQ(get("/environments"), "200 []");
    EXPECT_EQ(api.Operations(),
              (std::vector<std::string>{"retrieveEnvironments", "retrieveProviderAccounts", "",
                                        "retrieveEnvironments"}));
    auto listed = api.Calls("retrieveEnvironments");
    ASSERT_EQ(listed.size(), 2u);
    // Index 1 is the second "/environments" request, though two other calls came between.
    EXPECT_EQ(listed[1].request.path, "/environments");
    EXPECT_TRUE(api.Calls("nowhere").empty());
  }
  // Gone: the server answers on its own again.
  EXPECT_EQ(get("/environments").substr(0, 3), "404");
}

// Verify lists each scripted answer until a call takes it: a call that
// fell to the default or matched no route takes none, a clear of the
// record forgets nothing, and a new script is listed afresh.
TEST(APIServerTest, VerifyListsScriptedAnswersNoCallTook) {
  fake::APIServer api;
  api.SetDefault([](const fake::APICall&) { return fake::Reply::Json(200, "[]"); });
  auto get = [&](const std::string& path) {
    http::Request req;
    req.url = api.URL() + path;
    auto resp = http::DefaultClient().Do(context::Background(), req);
    // A fatal assertion needs a function returning void, so this lambda returns nothing; a failure
    // leaves the lambda, not the test.
    ASSERT_TRUE(resp.ok());
    (void)http::ReadBody(*resp);
  };
  // A default alone is not a scripted answer, so nothing is listed yet.
  EXPECT_TRUE(api.Verify().empty());
  api.Answer("retrieveEnvironments", fake::Reply::Json(200, "[]"));
  api.Answer("retrieveProviderAccounts", fake::Reply::Json(200, "[]"));
  get("/datacenters");
  get("/nowhere");
  EXPECT_EQ(api.Verify(),
            (std::vector<std::string>{"retrieveEnvironments", "retrieveProviderAccounts"}));
  get("/environments");
  api.ClearCalls();
  EXPECT_EQ(api.Verify(), std::vector<std::string>{"retrieveProviderAccounts"});
  get("/providers");
  EXPECT_TRUE(api.Verify().empty());
  api.Answer("retrieveEnvironments", fake::Reply::Json(200, "[1]"));
  EXPECT_EQ(api.Verify(), std::vector<std::string>{"retrieveEnvironments"});
}

// A wait for a call takes the calls recorded before it and those that come
// while it waits, only those the match takes, and none from before a clear.
TEST(APIServerTest, WaitForCallSeesMatchingCallsBeforeAndDuringTheWait) {
  using namespace std::chrono_literals;
  fake::APIServer api;
  auto call = [&](const std::string& path, const std::string& query) {
    fake::RecordedRequest req;
    req.method = "GET";
    req.path = path;
    req.query = query;
    req.target = path + "?" + query;
    (void)api.Call(req);
  };
  auto with = [](const std::string& query) {
    // The query is captured by value because the returned predicate outlives the parameter.
    return [query](const fake::APICall& c) { return c.request.query == query; };
  };
  call("/environments", "a=1");
  // With no time to wait, this can succeed only from the call already recorded.
  EXPECT_TRUE(api.WaitForCall("retrieveEnvironments", with("a=1"), 0ms));
  // Right operation but wrong query, then the reverse: both must fit.
  EXPECT_FALSE(api.WaitForCall("retrieveEnvironments", with("a=2"), 20ms));
  EXPECT_FALSE(api.WaitForCall("retrieveProviderAccounts", with("a=1"), 20ms));
  // The a=3 call comes first, so the wait has to pass over a call of the right operation that the
  // predicate rejects.
  std::thread later([&] {
    call("/environments", "a=3");
    std::this_thread::sleep_for(20ms);
    call("/environments", "a=2");
  });
  // The 30 seconds are only an upper bound; the matching call comes after about 20 ms.
  EXPECT_TRUE(api.WaitForCall("retrieveEnvironments", with("a=2"), 30s));
  // Joined before the clear, so no late call can land in the emptied record.
  later.join();
  api.ClearCalls();
  EXPECT_FALSE(api.WaitForCall("retrieveEnvironments", with("a=1"), 0ms));
}

}  // namespace
