// The operations client behind a front that loses answers on purpose: what
// a create under a drawn identifier, a delete and a request that must never
// go twice make of an answer lost on a new connection or a kept one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ostrel/client/operations/client.h"
#include "tests/fake/api_server.h"
#include "tests/fake/ws_server.h"

namespace ops = ostrel::client::operations;
namespace runtime = ostrel::client::runtime;
using fake::Fault;
using ::testing::MatchesRegex;

namespace {

constexpr char kDrawn[] = "drawn-4f1c";
constexpr char kTaken[] = R"({"code":409,"message":"the name \"web\" is taken"})";

// What a call ended with: its error, or the identifier of what it made.
struct Outcome {
  errors::Error err;
  std::string id;
};

template <class R>
std::string MadeID(const R& r) {
  if constexpr (requires { r.created->Payload.ID; }) {
    return r.created ? r.created->Payload.ID : r.ok ? r.ok->Payload.ID : "";
  } else if constexpr (requires { r.Payload.ID; }) {
    return r.Payload.ID;
  } else {
    return "";
  }
}

using Caller = std::function<Outcome(ops::ClientService&, const runtime::AuthInfo&)>;

// One operation called with its identifier and parents set.
template <class P, auto Method>
Caller CallOf(void (*set)(P&)) {
  return [set](ops::ClientService& client, const runtime::AuthInfo& auth) {
    P p;
    p.Context = context::Background();
    set(p);
    auto got = (client.*Method)(&p, auth);
    if (!got.ok()) return Outcome{got.error(), ""};
    return Outcome{{}, MadeID(*got)};
  };
}

struct Create {
  std::string op, list;
  int status;  // of its success
  Caller call;
  // The server's message when the error is exactly the operation's
  // conflict record.
  std::function<std::optional<std::string>(const errors::Error&)> conflict;
};

template <class P, class Conflict, auto Method>
Create CreateRow(std::string_view list, int status, void (*set)(P&)) {
  return {std::string(ops::Descriptor(P::kOperation).id), std::string(list), status,
          CallOf<P, Method>(set), [](const errors::Error& e) -> std::optional<std::string> {
            if (!e.Is<Conflict>()) return std::nullopt;
            return e.As<Conflict>()->Payload.Message;
          }};
}

struct Op {
  std::string op;
  Caller call;
};

template <class P, auto Method>
Op OpRow(void (*set)(P&)) {
  return {std::string(ops::Descriptor(P::kOperation).id), CallOf<P, Method>(set)};
}

// The 8 creates under an identifier the program draws, each with the list
// that holds what it made.
std::vector<Create> Creates() {
  using S = ops::ClientService;
  return {
      CreateRow<ops::CreateDatacenterParams, ops::CreateDatacenterConflict, &S::CreateDatacenter>(
          "retrieveDatacenters", 200, [](auto& p) { p.ID = kDrawn; }),
      CreateRow<ops::CreateEnvironmentParams, ops::CreateEnvironmentConflict,
                &S::CreateEnvironment>("retrieveEnvironments", 201, [](auto& p) { p.ID = kDrawn; }),
      CreateRow<ops::CreateEnvironmentCertificateParams, ops::CreateEnvironmentCertificateConflict,
                &S::CreateEnvironmentCertificate>("retrieveEnvironmentCertificates", 200,
                                                  [](auto& p) {
                                                    p.EnvironmentID = "e1";
                                                    p.ID = kDrawn;
                                                  }),
      CreateRow<ops::CreateEnvironmentEndpointParams, ops::CreateEnvironmentEndpointConflict,
                &S::CreateEnvironmentEndpoint>("retrieveEnvironmentEndpoints", 200,
                                               [](auto& p) {
                                                 p.EnvironmentID = "e1";
                                                 p.ID = kDrawn;
                                               }),
      CreateRow<ops::CreateEnvironmentWatcherParams, ops::CreateEnvironmentWatcherConflict,
                &S::CreateEnvironmentWatcher>("retrieveEnvironmentWatchers", 200,
                                              [](auto& p) {
                                                p.EnvironmentID = "e1";
                                                p.ID = kDrawn;
                                              }),
      CreateRow<ops::CreateProviderAccountParams, ops::CreateProviderAccountConflict,
                &S::CreateProviderAccount>("retrieveProviderAccounts", 200,
                                           [](auto& p) { p.ID = kDrawn; }),
      CreateRow<ops::CreateServiceParams, ops::CreateServiceConflict, &S::CreateService>(
          "retrieveServices", 201,
          [](auto& p) {
            p.StackID = "s1";
            p.ID = kDrawn;
          }),
      CreateRow<ops::CreateStackParams, ops::CreateStackConflict, &S::CreateStack>(
          "retrieveStacks", 201,
          [](auto& p) {
            p.EnvironmentID = "e1";
            p.ID = kDrawn;
          }),
  };
}

class LostAnswersTest : public ::testing::Test {
 protected:
  LostAnswersTest() {
    front_.Forward(api_.server().port());
    front_.Intercept(faults_, [](const fake::RecordedRequest& r) {
      auto call = fake::MatchAPIRoute(r.method, r.path);
      return call ? call->operation : std::string();
    });
  }

  // A new connection for the next call, or a kept one: a call that leaves
  // its connection at rest in the pool first.
  void Connection(bool kept) {
    http::CloseIdleConnections();
    if (!kept) return;
    // Nothing to read: the reply ends with its head, and its connection
    // goes back to the pool.
    api_.Answer("home", fake::Reply::Json(200, ""));
    ASSERT_TRUE(client_->Home(nullptr).ok());
  }

  size_t CallsOf(const std::string& op) { return api_.Calls(op).size(); }

  fake::APIServer api_;
  std::shared_ptr<fake::Faults> faults_ = std::make_shared<fake::Faults>();
  fake::WsServer front_;
  io::StringWriter dump_;
  std::unique_ptr<ops::ClientService> client_ = ops::New(std::make_shared<runtime::Transport>(
      runtime::TransportConfig{front_.HostPort(), "/", {"http"}}, dump_));
  runtime::AuthInfo auth_ = runtime::BearerToken("tok");
};

// The answer of a create is lost, on a new connection or a kept one, after
// the server made the record: the create goes once more, meets its own
// identifier taken, and reads the record back from its list.
TEST_F(LostAnswersTest, ACreateWhoseAnswerIsLostReadsBackWhatItMade) {
  const std::string made = std::string(R"({"id":")") + kDrawn + R"(","name":"web"})";
  for (const auto& c : Creates()) {
    for (bool kept : {false, true}) {
      SCOPED_TRACE(c.op + (kept ? " on a kept connection" : " on a new connection"));
      int calls = 0;
      api_.Answer(c.op, [&](const fake::APICall&) {
        return ++calls == 1 ? fake::Reply::Json(c.status, made) : fake::Reply::Json(409, kTaken);
      });
      api_.Answer(c.list, fake::Reply::Json(200, R"([{"id":"another"},)" + made + "]"));
      Connection(kept);
      const int struck = faults_->Struck(c.op);
      faults_->Set({Fault::Kind::kLoseOneReply, c.op});
      auto got = c.call(*client_, auth_);
      faults_->Clear();
      ASSERT_TRUE(got.err.ok()) << got.err.message();
      EXPECT_EQ(got.id, kDrawn);
      EXPECT_EQ(faults_->Struck(c.op), struck + 1);
      EXPECT_EQ(calls, 2);
    }
  }
}

// A conflict that answers the repeat of a create, when the list holds
// nothing under the drawn identifier, is the server's own (a name taken):
// the same record, with the same message, as the first send would have
// met without the loss. The loss may have been after the server refused
// (its answer lost) or before the request reached it (a kept connection
// that the server closed at rest, its close not read yet).
TEST_F(LostAnswersTest, ARealConflictAfterALossIsTheServersOwn) {
  struct Loss {
    const char* name;
    Fault::Kind kind;
    bool kept;
    int reached;  // times the create reached the server
  } losses[] = {
      {"answer lost on a new connection", Fault::Kind::kLoseOneReply, false, 2},
      {"answer lost on a kept connection", Fault::Kind::kLoseOneReply, true, 2},
      {"closed at rest under the request", Fault::Kind::kCloseKept, true, 1},
  };
  for (const auto& c : Creates()) {
    api_.Answer(c.op, fake::Reply::Json(409, kTaken));
    api_.Answer(c.list, fake::Reply::Json(200, R"([{"id":"another","name":"web"}])"));
    Connection(false);
    const Outcome plain = c.call(*client_, auth_);
    ASSERT_EQ(c.conflict(plain.err), R"(the name "web" is taken)") << plain.err.message();
    for (const auto& loss : losses) {
      SCOPED_TRACE(c.op + ": " + loss.name);
      api_.ClearCalls();
      Connection(loss.kept);
      const int struck = faults_->Struck(c.op);
      faults_->Set({loss.kind, c.op});
      auto got = c.call(*client_, auth_);
      faults_->Clear();
      EXPECT_EQ(faults_->Struck(c.op), struck + 1);
      EXPECT_EQ(c.conflict(got.err), R"(the name "web" is taken)") << got.err.message();
      EXPECT_EQ(got.err.message(), plain.err.message());
      EXPECT_EQ(CallsOf(c.op), static_cast<size_t>(loss.reached));
      EXPECT_EQ(CallsOf(c.list), 1u);
    }
  }
}

// The answer of a delete is lost after the server took the record away:
// the repeat meets 404, and that is the first send's success. A 404 on a
// first send is still the server's refusal, and so is any other status on
// a repeat.
TEST_F(LostAnswersTest, ADeleteWhoseAnswerIsLostSucceedsOnTheRepeatsNotFound) {
  using S = ops::ClientService;
  const std::vector<Op> deletes = {
      OpRow<ops::DeleteDatacenterParams, &S::DeleteDatacenter>([](auto& p) { p.ID = "r1"; }),
      OpRow<ops::DeleteEnvironmentParams, &S::DeleteEnvironment>([](auto& p) { p.ID = "e1"; }),
      OpRow<ops::DeleteEnvironmentCertificateParams, &S::DeleteEnvironmentCertificate>([](auto& p) {
        p.EnvironmentID = "e1";
        p.ID = "c1";
      }),
      OpRow<ops::DeleteEnvironmentEndpointParams, &S::DeleteEnvironmentEndpoint>([](auto& p) {
        p.EnvironmentID = "e1";
        p.ID = "n1";
      }),
      OpRow<ops::DeleteEnvironmentWatcherParams, &S::DeleteEnvironmentWatcher>([](auto& p) {
        p.EnvironmentID = "e1";
        p.ID = "w1";
      }),
      OpRow<ops::DeleteServiceParams, &S::DeleteService>([](auto& p) {
        p.StackID = "s1";
        p.ID = "v1";
      }),
      OpRow<ops::DeleteServiceBindingParams, &S::DeleteServiceBinding>([](auto& p) {
        p.ServiceID = "v1";
        p.EndpointID = "n1";
      }),
      OpRow<ops::DeleteStackParams, &S::DeleteStack>([](auto& p) {
        p.EnvironmentID = "e1";
        p.ID = "s1";
      }),
  };
  constexpr char kGone[] = R"({"code":404,"message":"no such record"})";
  for (const auto& d : deletes) {
    SCOPED_TRACE(d.op);
    int calls = 0;
    api_.Answer(d.op, [&](const fake::APICall&) {
      return ++calls == 1 ? fake::Reply::Json(200, "") : fake::Reply::Json(404, kGone);
    });
    for (bool kept : {false, true}) {
      calls = 0;
      Connection(kept);
      faults_->Set({Fault::Kind::kLoseOneReply, d.op});
      auto got = d.call(*client_, auth_);
      faults_->Clear();
      EXPECT_TRUE(got.err.ok()) << got.err.message();
      EXPECT_EQ(calls, 2);
    }

    api_.Answer(d.op, fake::Reply::Json(404, kGone));
    auto refused = d.call(*client_, auth_);
    EXPECT_NE(refused.err.message().find("no such record"), std::string::npos)
        << refused.err.message();

    api_.Answer(d.op, fake::Reply::Json(409, R"({"code":409,"message":"still in use"})"));
    Connection(false);
    faults_->Set({Fault::Kind::kLoseOneReply, d.op});
    auto busy = d.call(*client_, auth_);
    faults_->Clear();
    EXPECT_NE(busy.err.message().find("still in use"), std::string::npos) << busy.err.message();
  }
}

// What must never go twice, its answer lost, fails once, saying that it may
// have reached the server and was not sent again.
TEST_F(LostAnswersTest, ANeverTwiceRequestWhoseAnswerIsLostSaysItMayHaveArrived) {
  using S = ops::ClientService;
  const std::vector<Op> once = {
      OpRow<ops::CreateDeploymentParams, &S::CreateDeployment>([](auto&) {}),
      OpRow<ops::InviteEnvironmentMemberParams, &S::InviteEnvironmentMember>(
          [](auto& p) { p.EnvironmentID = "e1"; }),
      OpRow<ops::RestartStackParams, &S::RestartStack>([](auto& p) {
        p.EnvironmentID = "e1";
        p.ID = "s1";
      }),
      OpRow<ops::ReplyEnvironmentInvitationParams, &S::ReplyEnvironmentInvitation>(
          [](auto& p) { p.EnvironmentName = "demo"; }),
      OpRow<ops::CreateServiceBindingParams, &S::CreateServiceBinding>([](auto& p) {
        p.ServiceID = "v1";
        p.EndpointID = "n1";
      }),
  };
  for (const auto& o : once) {
    SCOPED_TRACE(o.op);
    api_.Answer(o.op, fake::Reply::Json(201, "{}"));
    // A kept connection stays at rest; the request takes a new one.
    Connection(true);
    faults_->Set({Fault::Kind::kLoseOneReply, o.op});
    auto got = o.call(*client_, auth_);
    faults_->Clear();
    ASSERT_FALSE(got.err.ok());
    const std::string text = got.err.message();
    // The cause as the exchange gave it, then the words.
    EXPECT_THAT(text, MatchesRegex(".*/[a-z0-9/]+\": [a-z].+ \\(the request may have reached the "
                                   "server, and was not sent again\\)"));
    EXPECT_NE(got.err.As<http::RequestError>(), nullptr);
    EXPECT_EQ(CallsOf(o.op), 1u);
    api_.ClearCalls();
  }
}

}  // namespace
