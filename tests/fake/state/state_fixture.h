// The local platform's state behind the fake API, driven through the
// program's own operations client: the fixture, the records' ids and the
// tables the state tests share.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ostrel/client/operations/client.h"
#include "tests/fake/state/state.h"

namespace state_test {

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
namespace runtime = ostrel::client::runtime;

inline constexpr const char* kProvider = "11111111-1111-4111-8111-000000000001";
inline constexpr const char* kRack = "11111111-1111-4111-8111-000000000002";
inline constexpr const char* kEnv = "11111111-1111-4111-8111-000000000003";
inline constexpr const char* kCert = "11111111-1111-4111-8111-000000000004";
inline constexpr const char* kEndpoint = "11111111-1111-4111-8111-000000000005";
inline constexpr const char* kWatcher = "11111111-1111-4111-8111-000000000006";
inline constexpr const char* kStack = "11111111-1111-4111-8111-000000000007";
inline constexpr const char* kDeployment = "11111111-1111-4111-8111-000000000008";
inline constexpr const char* kService = "11111111-1111-4111-8111-000000000009";
inline constexpr const char* kSeedRack = fake::Seeded::kRackID;
inline constexpr const char* kSeedEnv = fake::Seeded::kEnvironmentID;

template <class P>
P With() {
  P p;
  p.Context = context::Background();
  return p;
}

template <class T>
errors::Error Err(const errors::Result<T>& r) {
  return r.ok() ? errors::Error() : r.error();
}

// The stack's deployment as the platform has it now; an empty record when
// it cannot be read.
inline models::DeploymentHeader ReadDeployment(ops::ClientService& client,
                                               const runtime::AuthInfo& auth) {
  auto p = With<ops::RetrieveDeploymentParams>();
  p.StackID = kStack;
  p.ID = kDeployment;
  auto r = client.RetrieveDeployment(&p, auth);
  EXPECT_TRUE(r.ok()) << r.error().message();
  return r.ok() ? r->Payload : models::DeploymentHeader{};
}

// A clock the test moves by hand.
struct TestClock {
  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
};

class StateTest : public ::testing::Test {
 public:
  // A zero delay moves a status on at every read.
  explicit StateTest(std::chrono::milliseconds delay = std::chrono::milliseconds(0))
      : state_(Options(clock_, delay)) {
    api_.SetDefault([this](const fake::APICall& c) {
      auto reply = state_.Handle(c);
      std::lock_guard lock(mu_);
      replies_.push_back(reply.body);
      return reply;
    });
  }
  static fake::StateOptions Options(std::shared_ptr<TestClock> clock,
                                    std::chrono::milliseconds delay) {
    fake::StateOptions o;
    o.clock = [clock] { return clock->now; };
    o.status_delay = delay;
    return o;
  }
  std::vector<std::string> Replies() {
    std::lock_guard lock(mu_);
    return replies_;
  }

  // The records most tests stand on: an environment on the seeded rack,
  // a stack in an environment, a service in the stack.
  void MakeEnvironment(const std::string& id, const std::string& name) {
    auto p = With<ops::CreateEnvironmentParams>();
    p.ID = id;
    p.Environment = models::NewEnvironment{.DatacenterName = "local-rack", .Name = name};
    auto r = client_->CreateEnvironment(&p, auth_);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  void MakeStack(const std::string& env, std::optional<models::Formula> formula = {}) {
    auto p = With<ops::CreateStackParams>();
    p.EnvironmentID = env;
    p.ID = kStack;
    p.Stack = models::NewStack{.Formula = std::move(formula), .Name = "web"};
    auto r = client_->CreateStack(&p, auth_);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }
  ops::CreateServiceParams ServiceParams(std::vector<std::string> command) {
    auto p = With<ops::CreateServiceParams>();
    p.StackID = kStack;
    p.ID = kService;
    p.Service = models::NewServiceDefinition{.Command = std::move(command), .Name = "api"};
    return p;
  }
  void MakeService(std::vector<std::string> command) {
    auto p = ServiceParams(std::move(command));
    auto r = client_->CreateService(&p, auth_);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  // Before the server, so that the server stops before the state goes.
  fake::PlatformState state_;
  std::mutex mu_;
  std::vector<std::string> replies_;
  fake::APIServer api_;
  io::DiscardWriter dump_;
  io::StringWriter logs_;
  std::shared_ptr<runtime::Transport> transport_ = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{api_.HostPort(), "/", {"http"}}, dump_);
  std::unique_ptr<ops::ClientService> client_ = ops::New(transport_);
  runtime::AuthInfo auth_ = runtime::BearerToken("tok");
};

// Statuses on a clock the test moves: one status per read once the delay
// has passed, so a poller sees every status; nothing moves while the clock
// stands still.
class ClockTest : public StateTest {
 public:
  ClockTest() : StateTest(std::chrono::seconds(10)) {}
  std::pair<std::string, std::string> Status(const std::string& name) {
    auto p = With<ops::RetrieveDatacentersParams>();
    auto r = client_->RetrieveDatacenters(&p, auth_);
    EXPECT_TRUE(r.ok()) << r.error().message();
    if (!r.ok()) return {};
    for (const auto& rack : r->Payload) {
      if (rack && rack->Name == name) return {rack->Status, rack->StatusDetail};
    }
    return {"missing", ""};
  }
};

// One row per operation, in an order in which each finds what it needs:
// each reply must read as the operation's success record.
struct OperationRow {
  std::string operation;
  std::function<errors::Error()> call;
};

inline void ExpectAnswered(StateTest& t, std::span<const OperationRow> rows) {
  for (const auto& row : rows) {
    auto err = row.call();
    EXPECT_TRUE(err.ok()) << row.operation << ": " << err.message();
    EXPECT_EQ(t.api_.LastCall().operation, row.operation);
  }
}

// Each resource's table of operations, so that one test can tell that
// every route has its row.
std::vector<OperationRow> RackOperations(StateTest& t);
std::vector<OperationRow> EnvironmentOperations(StateTest& t);
std::vector<OperationRow> EnvironmentResourceOperations(StateTest& t);
std::vector<OperationRow> StackOperations(StateTest& t);
std::vector<OperationRow> ServiceOperations(StateTest& t);

// A refusal the operation declares comes back as the client's typed record
// carrying the platform's message; the others as Default records.
struct RefusalRow {
  std::string what;
  std::function<errors::Error()> call;
  std::function<const void*(const errors::Error&)> typed;
  std::string message;
};

inline void ExpectRefused(std::span<const RefusalRow> rows) {
  for (const auto& row : rows) {
    auto err = row.call();
    ASSERT_FALSE(err.ok()) << row.what;
    EXPECT_NE(row.typed(err), nullptr) << row.what << ": " << err.message();
    if (!row.message.empty()) {
      EXPECT_THAT(err.message(), ::testing::HasSubstr("Message:" + row.message + "}")) << row.what;
    }
  }
}

}  // namespace state_test
