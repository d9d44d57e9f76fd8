// NewClient end to end: the chosen server, the typed operations over it,
// and a transport handed over later.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ostrel/client/corvalen_service.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "tests/fake/api_server.h"

namespace ops = ostrel::client::operations;

namespace {

// Two fake servers answer the same operation with different names, so the name that comes back
// tells which server a client reached.
class NewClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("TOLV_TESTING_SERVER_URL");
    one_.Answer("retrieveEnvironments", fake::Reply::Json(200, R"([{"id":"e1","name":"one"}])"));
    two_.Answer("retrieveEnvironments", fake::Reply::Json(200, R"([{"id":"e2","name":"two"}])"));
  }
  void TearDown() override { unsetenv("CORVALEN_SERVER_URL"); }

  // On failure the error's message takes the place of the name, so a failed comparison prints the
  // reason; an empty list or a null first entry gives an empty string.
  static std::string FirstName(ostrel::client::CorvalenService& svc) {
    ops::RetrieveEnvironmentsParams p;
    p.Context = context::Background();
    auto r = svc.Operations->RetrieveEnvironments(&p, ostrel::client::runtime::BearerToken("t"));
    if (!r.ok()) return r.error().message();
    return r->Payload.empty() || !r->Payload[0] ? "" : r->Payload[0]->Name;
  }

  fake::APIServer one_, two_;
  iostreams::TestIOStreams io_;
};

TEST_F(NewClientTest, OperationsGoToTheConfiguredServer) {
  // Path and query of the URL are ignored; operations use their own paths.
  setenv("CORVALEN_SERVER_URL", (one_.URL() + "/api?x=1").c_str(), 1);
  auto a = ostrelcommons::NewClient(io_);
  // Moving the variable after a is built must leave a on the first server, since the server is
  // fixed when a client is made.
  setenv("CORVALEN_SERVER_URL", two_.URL().c_str(), 1);
  auto b = ostrelcommons::NewClient(io_);
  EXPECT_EQ(FirstName(a), "one");
  EXPECT_EQ(FirstName(b), "two");
  auto call = one_.LastCall();
  EXPECT_EQ(call.operation, "retrieveEnvironments");
  EXPECT_EQ(call.request.target, "/environments");
  EXPECT_EQ(call.request.headers.Get("Authorization"), "Bearer t");

  // The operations must follow the transport handed over, although a was built for the first
  // server.
  a.SetTransport(b.transport);
  EXPECT_EQ(FirstName(a), "two");
}

TEST_F(NewClientTest, DebugDumpGoesToTheStreamsItWasGiven) {
  setenv("CORVALEN_SERVER_URL", one_.URL().c_str(), 1);
  setenv("DEBUG", "1", 1);
  auto svc = ostrelcommons::NewClient(io_);
  // DEBUG is cleared before any request goes out, so the dump expected below depends on its value
  // when the client was built.
  unsetenv("DEBUG");
  EXPECT_EQ(FirstName(svc), "one");
  EXPECT_NE(io_.ErrText().find("GET /environments"), std::string::npos) << io_.ErrText();
  // The dump shows the request but must not give away the bearer token.
  EXPECT_EQ(io_.ErrText().find("Bearer t"), std::string::npos);
  EXPECT_EQ(io_.OutText(), "");
}

}  // namespace
