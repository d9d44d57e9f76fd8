// The local platform driven through the program's own operations client:
// every operation answered from state and read without error, the rack's
// statuses on a test clock, the typed error replies, merges, deletions, and
// credentials that never come back.
#include "tests/fake/state/state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "ostrel/client/operations/client.h"

namespace ops = ostrel::client::operations;
namespace models = ostrel::models;
namespace runtime = ostrel::client::runtime;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char* kProvider = "11111111-1111-4111-8111-000000000001";
constexpr const char* kRack = "11111111-1111-4111-8111-000000000002";
constexpr const char* kEnv = "11111111-1111-4111-8111-000000000003";
constexpr const char* kCert = "11111111-1111-4111-8111-000000000004";
constexpr const char* kEndpoint = "11111111-1111-4111-8111-000000000005";
constexpr const char* kWatcher = "11111111-1111-4111-8111-000000000006";
constexpr const char* kStack = "11111111-1111-4111-8111-000000000007";
constexpr const char* kDeployment = "11111111-1111-4111-8111-000000000008";
constexpr const char* kService = "11111111-1111-4111-8111-000000000009";
constexpr const char* kSeedRack = fake::Seeded::kRackID;
constexpr const char* kSeedEnv = fake::Seeded::kEnvironmentID;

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

// A clock the test moves by hand.
struct TestClock {
  std::chrono::system_clock::time_point now =
      std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
};

class StateTest : public ::testing::Test {
 protected:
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

  std::shared_ptr<TestClock> clock_ = std::make_shared<TestClock>();
  // Before the server, so that the server stops before the state goes.
  fake::PlatformState state_;
  std::mutex mu_;
  std::vector<std::string> replies_;
  fake::APIServer api_;
  io::DiscardWriter dump_;
  std::shared_ptr<runtime::Transport> transport_ = std::make_shared<runtime::Transport>(
      runtime::TransportConfig{api_.HostPort(), "/", {"http"}}, dump_);
  std::unique_ptr<ops::ClientService> client_ = ops::New(transport_);
  runtime::AuthInfo auth_ = runtime::BearerToken("tok");
};

// One row per operation, in an order in which each finds what it needs:
// each reply must read as the operation's success record.
TEST_F(StateTest, EveryOperationIsAnsweredFromState) {
  struct Row {
    std::string operation;
    std::function<errors::Error()> call;
  };
  io::StringWriter logs;
  const Row rows[] = {
      {"home",
       [&] {
         auto p = With<ops::HomeParams>();
         return Err(client_->Home(&p));
       }},
      {"agentFeed",
       [&] {
         auto p = With<ops::AgentFeedParams>();
         return Err(client_->AgentFeed(&p, auth_));
       }},
      {"retrieveProviderAccounts",
       [&] {
         auto p = With<ops::RetrieveProviderAccountsParams>();
         return Err(client_->RetrieveProviderAccounts(&p, auth_));
       }},
      {"createProviderAccount",
       [&] {
         auto p = With<ops::CreateProviderAccountParams>();
         p.ID = kProvider;
         p.Provider = models::NewProviderAccount{
             .Credentials = models::ProviderAccountCredentials{.Token = "tok-SECRET-do"},
             .Name = "mine",
             .Vendor = "do"};
         return Err(client_->CreateProviderAccount(&p, auth_));
       }},
      {"retrieveProviderAccountRegions",
       [&] {
         auto p = With<ops::RetrieveProviderAccountRegionsParams>();
         p.ID = kProvider;
         return Err(client_->RetrieveProviderAccountRegions(&p, auth_));
       }},
      {"retrieveProviderAccountRegionSizes",
       [&] {
         auto p = With<ops::RetrieveProviderAccountRegionSizesParams>();
         p.ID = kProvider;
         p.Region = "nyc1";
         return Err(client_->RetrieveProviderAccountRegionSizes(&p, auth_));
       }},
      {"createDatacenter",
       [&] {
         auto p = With<ops::CreateDatacenterParams>();
         p.ID = kRack;
         p.Datacenter = models::NewDatacenter{.Name = "second-rack",
                                              .ProviderAccountID = kProvider,
                                              .Region = "nyc1",
                                              .Size = "s-1vcpu-2gb"};
         return Err(client_->CreateDatacenter(&p, auth_));
       }},
      {"retrieveDatacenters",
       [&] {
         auto p = With<ops::RetrieveDatacentersParams>();
         p.IncludeMetrics = true;
         return Err(client_->RetrieveDatacenters(&p, auth_));
       }},
      {"updateDatacenter",
       [&] {
         auto p = With<ops::UpdateDatacenterParams>();
         p.ID = kSeedRack;
         p.Datacenter = models::DatacenterChanges{.SizeName = "s-4vcpu-8gb"};
         return Err(client_->UpdateDatacenter(&p, auth_));
       }},
      {"retrieveRackDebuggingKit",
       [&] {
         auto p = With<ops::RetrieveRackDebuggingKitParams>();
         p.ID = kSeedRack;
         return Err(client_->RetrieveRackDebuggingKit(&p, auth_));
       }},
      {"retrieveEnvironments",
       [&] {
         auto p = With<ops::RetrieveEnvironmentsParams>();
         return Err(client_->RetrieveEnvironments(&p, auth_));
       }},
      {"createEnvironment",
       [&] {
         auto p = With<ops::CreateEnvironmentParams>();
         p.ID = kEnv;
         p.Environment = models::NewEnvironment{.DatacenterName = "local-rack", .Name = "staging"};
         return Err(client_->CreateEnvironment(&p, auth_));
       }},
      {"updateEnvironment",
       [&] {
         auto p = With<ops::UpdateEnvironmentParams>();
         p.ID = kEnv;
         p.Environment = models::EnvironmentChanges{.Name = "my stage"};
         return Err(client_->UpdateEnvironment(&p, auth_));
       }},
      {"retrieveEnvironmentMembers",
       [&] {
         auto p = With<ops::RetrieveEnvironmentMembersParams>();
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveEnvironmentMembers(&p, auth_));
       }},
      {"inviteEnvironmentMember",
       [&] {
         auto p = With<ops::InviteEnvironmentMemberParams>();
         p.EnvironmentID = kEnv;
         p.Invite = models::EnvironmentInvite{.Email = "friend@example.com"};
         return Err(client_->InviteEnvironmentMember(&p, auth_));
       }},
      {"replyEnvironmentInvitation",
       [&] {
         auto p = With<ops::ReplyEnvironmentInvitationParams>();
         p.EnvironmentName = "my stage";
         p.Reply = models::EnvironmentInviteReply{.Accepted = true};
         return Err(client_->ReplyEnvironmentInvitation(&p, auth_));
       }},
      {"retrieveEnvironmentLogs",
       [&] {
         auto p = With<ops::RetrieveEnvironmentLogsParams>();
         p.EnvironmentID = kEnv;
         state_.EndLogStreams();  // a stream follows until then
         return Err(client_->RetrieveEnvironmentLogs(&p, auth_, &logs));
       }},
      {"createEnvironmentCertificate",
       [&] {
         auto p = With<ops::CreateEnvironmentCertificateParams>();
         p.EnvironmentID = kEnv;
         p.ID = kCert;
         p.Certificate = models::NewEnvironmentCertificate{
             .Autorenew = true, .DNSNames = std::vector<std::string>{"www.example.com"}};
         return Err(client_->CreateEnvironmentCertificate(&p, auth_));
       }},
      {"retrieveEnvironmentCertificates",
       [&] {
         auto p = With<ops::RetrieveEnvironmentCertificatesParams>();
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveEnvironmentCertificates(&p, auth_));
       }},
      {"createEnvironmentEndpoint",
       [&] {
         auto p = With<ops::CreateEnvironmentEndpointParams>();
         p.EnvironmentID = kEnv;
         p.ID = kEndpoint;
         p.Endpoint = models::NewEnvironmentEndpoint{.CustomDomain = "www.example.com"};
         return Err(client_->CreateEnvironmentEndpoint(&p, auth_));
       }},
      {"createEnvironmentWatcher",
       [&] {
         auto p = With<ops::CreateEnvironmentWatcherParams>();
         p.EnvironmentID = kEnv;
         p.ID = kWatcher;
         p.Watcher = models::NewEnvironmentWatcher{
             .Destination = "ops@example.com", .Name = "ops", .Transport = "mailto"};
         return Err(client_->CreateEnvironmentWatcher(&p, auth_));
       }},
      {"retrieveEnvironmentWatchers",
       [&] {
         auto p = With<ops::RetrieveEnvironmentWatchersParams>();
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveEnvironmentWatchers(&p, auth_));
       }},
      {"createStack",
       [&] {
         auto p = With<ops::CreateStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         p.Stack = models::NewStack{
             .Formula = models::Formula{.Buildpacks = models::FormulaBuildpacks{.Builder = "b1"},
                                        .Type = 1},
             .Name = "web"};
         return Err(client_->CreateStack(&p, auth_));
       }},
      {"retrieveStacks",
       [&] {
         auto p = With<ops::RetrieveStacksParams>();
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveStacks(&p, auth_));
       }},
      {"updateStack",
       [&] {
         auto p = With<ops::UpdateStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         p.Stack = models::StackChanges{.ReleaseCommand = std::vector<std::string>{"migrate"}};
         return Err(client_->UpdateStack(&p, auth_));
       }},
      {"updateStackTaggedConfigVars",
       [&] {
         auto p = With<ops::UpdateStackTaggedConfigVarsParams>();
         p.StackID = kStack;
         std::vector<std::optional<models::TaggedConfigVarChange>> changes = {
             models::TaggedConfigVarChange{.Key = "A", .Value = "1"},
             models::TaggedConfigVarChange{.Key = "B", .Tags = {{"dc.name", "x"}}, .Value = ""},
         };
         p.Vars = models::TaggedConfigVarChanges{.Changes = changes};
         return Err(client_->UpdateStackTaggedConfigVars(&p, auth_));
       }},
      {"retrieveStackTaggedConfigVars",
       [&] {
         auto p = With<ops::RetrieveStackTaggedConfigVarsParams>();
         p.StackID = kStack;
         return Err(client_->RetrieveStackTaggedConfigVars(&p, auth_));
       }},
      {"createService",
       [&] {
         auto p = With<ops::CreateServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         p.Service = models::NewServiceDefinition{.Command = std::vector<std::string>{"serve"},
                                                  .Name = "api"};
         return Err(client_->CreateService(&p, auth_));
       }},
      {"retrieveServices",
       [&] {
         auto p = With<ops::RetrieveServicesParams>();
         p.StackID = kStack;
         return Err(client_->RetrieveServices(&p, auth_));
       }},
      {"updateService",
       [&] {
         auto p = With<ops::UpdateServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         std::vector<std::optional<models::SettingChange>> settings = {models::SettingChange{
             .Name = "http-connect-timeout",
             .Value = models::SettingValue{.Duration = std::chrono::seconds(20)}}};
         p.Service = models::ServiceChanges{.Port = 8080, .Settings = settings};
         return Err(client_->UpdateService(&p, auth_));
       }},
      {"createDeployment",
       [&] {
         auto p = With<ops::CreateDeploymentParams>();
         p.Deployment = models::NewDeployment{
             .ID = kDeployment, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = kStack};
         return Err(client_->CreateDeployment(&p, auth_));
       }},
      {"updateDeployment",
       [&] {
         auto p = With<ops::UpdateDeploymentParams>();
         p.StackID = kStack;
         p.ID = kDeployment;
         p.Deployment = models::DeploymentChanges{.Uploaded = true};
         return Err(client_->UpdateDeployment(&p, auth_));
       }},
      {"retrieveStackDeployments",
       [&] {
         auto p = With<ops::RetrieveStackDeploymentsParams>();
         p.StackID = kStack;
         return Err(client_->RetrieveStackDeployments(&p, auth_));
       }},
      {"retrieveDeployment",
       [&] {
         auto p = With<ops::RetrieveDeploymentParams>();
         p.StackID = kStack;
         p.ID = "1";  // by version
         return Err(client_->RetrieveDeployment(&p, auth_));
       }},
      {"createDeploymentBuildLogTicket",
       [&] {
         auto p = With<ops::CreateDeploymentBuildLogTicketParams>();
         p.StackID = kStack;
         p.DeploymentID = kDeployment;
         p.Ticket = models::NewLogsReadTicket{.Download = true};
         return Err(client_->CreateDeploymentBuildLogTicket(&p, auth_));
       }},
      {"retrieveServiceState",
       [&] {
         auto p = With<ops::RetrieveServiceStateParams>();
         p.StackID = kStack;
         p.ServiceID = kService;
         p.IncludeMetrics = true;
         return Err(client_->RetrieveServiceState(&p, auth_));
       }},
      {"restartStack",
       [&] {
         auto p = With<ops::RestartStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         p.Restart = models::NewStackRestart{.Reason = "test"};
         return Err(client_->RestartStack(&p, auth_));
       }},
      // A plain GET of the run path: the websocket of a run is served
      // elsewhere, so this row only shows that the path is answered.
      {"runServiceCommand",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(client_->RunServiceCommand(&p, auth_));
       }},
      {"createServiceBinding",
       [&] {
         auto p = With<ops::CreateServiceBindingParams>();
         p.ServiceID = kService;
         p.EndpointID = kEndpoint;
         p.Binding = models::NewServiceBindingDefinition{.Path = "/api"};
         return Err(client_->CreateServiceBinding(&p, auth_));
       }},
      {"retrieveEnvironmentEndpoints",
       [&] {
         auto p = With<ops::RetrieveEnvironmentEndpointsParams>();
         p.EnvironmentID = kEnv;
         p.IncludeCertificates = true;
         p.IncludeServices = true;
         return Err(client_->RetrieveEnvironmentEndpoints(&p, auth_));
       }},
      {"retrieveServiceBindings",
       [&] {
         auto p = With<ops::RetrieveServiceBindingsParams>();
         p.ServiceID = kService;
         return Err(client_->RetrieveServiceBindings(&p, auth_));
       }},
      {"deleteServiceBinding",
       [&] {
         auto p = With<ops::DeleteServiceBindingParams>();
         p.ServiceID = kService;
         p.EndpointID = kEndpoint;
         p.Deletion = models::ServiceBindingDeletion{.Path = "/api"};
         return Err(client_->DeleteServiceBinding(&p, auth_));
       }},
      {"deleteService",
       [&] {
         auto p = With<ops::DeleteServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(client_->DeleteService(&p, auth_));
       }},
      {"deleteStack",
       [&] {
         auto p = With<ops::DeleteStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         return Err(client_->DeleteStack(&p, auth_));
       }},
      {"deleteEnvironmentWatcher",
       [&] {
         auto p = With<ops::DeleteEnvironmentWatcherParams>();
         p.EnvironmentID = kEnv;
         p.ID = kWatcher;
         return Err(client_->DeleteEnvironmentWatcher(&p, auth_));
       }},
      {"deleteEnvironmentEndpoint",
       [&] {
         auto p = With<ops::DeleteEnvironmentEndpointParams>();
         p.EnvironmentID = kEnv;
         p.ID = kEndpoint;
         return Err(client_->DeleteEnvironmentEndpoint(&p, auth_));
       }},
      {"deleteEnvironmentCertificate",
       [&] {
         auto p = With<ops::DeleteEnvironmentCertificateParams>();
         p.EnvironmentID = kEnv;
         p.ID = kCert;
         return Err(client_->DeleteEnvironmentCertificate(&p, auth_));
       }},
      {"deleteEnvironment",
       [&] {
         auto p = With<ops::DeleteEnvironmentParams>();
         p.ID = kEnv;
         return Err(client_->DeleteEnvironment(&p, auth_));
       }},
      {"deleteDatacenter",
       [&] {
         auto p = With<ops::DeleteDatacenterParams>();
         p.ID = kRack;
         return Err(client_->DeleteDatacenter(&p, auth_));
       }},
  };
  std::set<std::string> covered;
  for (const auto& row : rows) {
    auto err = row.call();
    EXPECT_TRUE(err.ok()) << row.operation << ": " << err.message();
    EXPECT_EQ(api_.LastCall().operation, row.operation);
    covered.insert(row.operation);
  }
  std::set<std::string> routes;
  for (const auto& r : fake::APIRoutes()) routes.insert(std::string(r.operation));
  EXPECT_EQ(covered, routes);
  for (const auto& body : Replies()) EXPECT_THAT(body, Not(HasSubstr("tok-SECRET"))) << body;
}

// Statuses on a clock the test moves: one status per read once the delay
// has passed, so a poller sees every status; nothing moves while the clock
// stands still.
class ClockTest : public StateTest {
 protected:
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

TEST_F(ClockTest, NewRackGoesThroughItsStatusesToReady) {
  auto create = With<ops::CreateDatacenterParams>();
  create.ID = kRack;
  create.Datacenter = models::NewDatacenter{.Name = "new-rack",
                                            .ProviderAccountID = fake::Seeded::kProviderID,
                                            .Region = "ams3",
                                            .Size = "s-1vcpu-2gb"};
  auto created = client_->CreateDatacenter(&create, auth_);
  ASSERT_TRUE(created.ok()) << created.error().message();
  EXPECT_EQ(created->Payload.Status, "PENDING");
  EXPECT_EQ(created->Payload.ProviderVendor, "do");

  // Not ready yet: environments and the debugging kit are refused.
  auto env = With<ops::CreateEnvironmentParams>();
  env.ID = kEnv;
  env.Environment = models::NewEnvironment{.DatacenterName = "new-rack", .Name = "early"};
  auto early = client_->CreateEnvironment(&env, auth_);
  ASSERT_NE(early.error().As<ops::CreateEnvironmentConflict>(), nullptr) << early.error().message();
  auto kit = With<ops::RetrieveRackDebuggingKitParams>();
  kit.ID = kRack;
  auto busy = client_->RetrieveRackDebuggingKit(&kit, auth_);
  ASSERT_NE(busy.error().As<ops::RetrieveRackDebuggingKitConflict>(), nullptr);

  std::vector<std::pair<std::string, std::string>> seen;
  seen.push_back(Status("new-rack"));
  seen.push_back(Status("new-rack"));  // the clock stood still
  for (int i = 0; i < 4; ++i) {
    clock_->now += std::chrono::minutes(5);  // long past the delay: still one status a read
    seen.push_back(Status("new-rack"));
  }
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(seen, (std::vector<P>{{"PENDING", "waiting for the provider"},
                                  {"PENDING", "waiting for the provider"},
                                  {"PROVISIONING", "creating the servers"},
                                  {"CONFIGURING", "installing the runtime"},
                                  {"READY", ""},
                                  {"READY", ""}}));
  EXPECT_TRUE(client_->CreateEnvironment(&env, auth_).ok());
  auto ready = client_->RetrieveRackDebuggingKit(&kit, auth_);
  ASSERT_TRUE(ready.ok()) << ready.error().message();
  ASSERT_TRUE(ready->Payload.Formations && ready->Payload.Formations->size() == 1);
  EXPECT_EQ((*ready->Payload.Formations)[0]->Stage.Value, "stable");
}

// The refusals the operations declare come back as the client's typed
// records carrying the platform's message; the others as Default records.
TEST_F(StateTest, RefusalsReadAsTypedErrors) {
  // A stack with a service and no deployment yet.
  auto stack = With<ops::CreateStackParams>();
  stack.EnvironmentID = kSeedEnv;
  stack.ID = kStack;
  stack.Stack = models::NewStack{.Name = "web"};
  ASSERT_TRUE(client_->CreateStack(&stack, auth_).ok());
  auto service = With<ops::CreateServiceParams>();
  service.StackID = kStack;
  service.ID = kService;
  service.Service =
      models::NewServiceDefinition{.Command = std::vector<std::string>{}, .Name = "api"};
  auto first = client_->CreateService(&service, auth_);
  ASSERT_TRUE(first.ok() && first->created) << first.error().message();
  auto again = client_->CreateService(&service, auth_);
  ASSERT_TRUE(again.ok() && again->ok) << "the same service again is 200";

  struct Row {
    std::string what;
    std::function<errors::Error()> call;
    std::function<const void*(const errors::Error&)> typed;
    std::string message;
  };
  auto rack = [&](std::string id, std::string name, std::string size) {
    auto p = With<ops::CreateDatacenterParams>();
    p.ID = std::move(id);
    p.Datacenter = models::NewDatacenter{.Name = std::move(name),
                                         .ProviderAccountID = fake::Seeded::kProviderID,
                                         .Region = "nyc3",
                                         .Size = std::move(size)};
    return Err(client_->CreateDatacenter(&p, auth_));
  };
  const Row rows[] = {
      {"rack id taken", [&] { return rack(kSeedRack, "other", "s-1vcpu-2gb"); },
       [](const errors::Error& e) -> const void* { return e.As<ops::CreateDatacenterConflict>(); },
       "rack " + std::string(kSeedRack) + " already exists"},
      {"rack name taken", [&] { return rack(kRack, "local-rack", "s-1vcpu-2gb"); },
       [](const errors::Error& e) -> const void* { return e.As<ops::CreateDatacenterConflict>(); },
       "a rack named local-rack already exists"},
      {"unknown size", [&] { return rack(kRack, "other", "huge"); },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::CreateDatacenterUnprocessableEntity>();
       },
       "size huge is not offered in nyc3"},
      {"provider without its token",
       [&] {
         auto p = With<ops::CreateProviderAccountParams>();
         p.ID = kProvider;
         p.Provider = models::NewProviderAccount{.Name = "x", .Vendor = "do"};
         return Err(client_->CreateProviderAccount(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::CreateProviderAccountUnprocessableEntity>();
         return r && r->Payload.Param == "credentials.token" ? r : nullptr;
       },
       "a DigitalOcean account needs an API token"},
      {"rack in use",
       [&] {
         auto p = With<ops::DeleteDatacenterParams>();
         p.ID = kSeedRack;
         return Err(client_->DeleteDatacenter(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::DeleteDatacenterConflict>(); },
       "rack local-rack runs environment demo; delete it first"},
      {"no such rack",
       [&] {
         auto p = With<ops::UpdateDatacenterParams>();
         p.ID = kRack;
         p.Datacenter = models::DatacenterChanges{.SizeName = "s-1vcpu-2gb"};
         return Err(client_->UpdateDatacenter(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::UpdateDatacenterNotFound>(); },
       "rack " + std::string(kRack) + " not found"},
      {"environment name taken",
       [&] {
         auto p = With<ops::CreateEnvironmentParams>();
         p.ID = kEnv;
         p.Environment = models::NewEnvironment{.DatacenterName = "local-rack", .Name = "demo"};
         return Err(client_->CreateEnvironment(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::CreateEnvironmentConflict>(); },
       "an environment named demo already exists"},
      {"environment with a stack",
       [&] {
         auto p = With<ops::DeleteEnvironmentParams>();
         p.ID = kSeedEnv;
         return Err(client_->DeleteEnvironment(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::DeleteEnvironmentConflict>(); },
       "environment demo still has stack web"},
      {"invitation without an address",
       [&] {
         auto p = With<ops::InviteEnvironmentMemberParams>();
         p.EnvironmentID = kSeedEnv;
         p.Invite = models::EnvironmentInvite{.Email = "nobody"};
         return Err(client_->InviteEnvironmentMember(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::InviteEnvironmentMemberUnprocessableEntity>();
       },
       "an invitation needs an e-mail address"},
      {"bad formula",
       [&] {
         auto p = With<ops::CreateStackParams>();
         p.EnvironmentID = kSeedEnv;
         p.ID = kDeployment;
         p.Stack = models::NewStack{.Formula = models::Formula{.Type = 7}, .Name = "other"};
         return Err(client_->CreateStack(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::CreateStackUnprocessableEntity>();
       },
       "formula type must be 0 (Dockerfile) or 1 (buildpacks)"},
      {"buildpack twice",
       [&] {
         auto p = With<ops::UpdateStackParams>();
         p.EnvironmentID = kSeedEnv;
         p.ID = kStack;
         p.Stack = models::StackChanges{
             .Formula = models::Formula{
                 .Buildpacks =
                     models::FormulaBuildpacks{.Order = std::vector<std::string>{"a", "a"}},
                 .Type = 1}};
         return Err(client_->UpdateStack(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::UpdateStackConflict>(); },
       "buildpack a is listed twice"},
      {"no invitation",
       [&] {
         auto p = With<ops::ReplyEnvironmentInvitationParams>();
         p.EnvironmentName = "demo";
         p.Reply = models::EnvironmentInviteReply{.Accepted = true};
         return Err(client_->ReplyEnvironmentInvitation(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::ReplyEnvironmentInvitationUnprocessableEntity>();
       },
       "you have no pending invitation to environment demo"},
      {"service name taken",
       [&] {
         auto p = service;
         p.ID = kDeployment;
         return Err(client_->CreateService(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::CreateServiceConflict>(); },
       "a service named api already exists in the stack"},
      {"bad service name",
       [&] {
         auto p = service;
         p.ID = kDeployment;
         p.Service->Name = "Not A Name";
         return Err(client_->CreateService(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::CreateServiceUnprocessableEntity>();
       },
       "a service name is 1 to 63 lower-case letters, digits and dashes"},
      {"no such deployment",
       [&] {
         auto p = With<ops::RetrieveDeploymentParams>();
         p.StackID = kStack;
         p.ID = "3";
         return Err(client_->RetrieveDeployment(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::RetrieveDeploymentNotFound>();
       },
       "deployment 3 not found"},
      {"run without a deployment",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(client_->RunServiceCommand(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::RunServiceCommandConflict>();
         return r && r->Payload == "service api has no deployment to run the command in" ? r
                                                                                         : nullptr;
       },
       ""},
      {"run of no service",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         p.ID = kEnv;
         return Err(client_->RunServiceCommand(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::RunServiceCommandNotFound>(); },
       ""},
      {"stacks of no environment",
       [&] {
         auto p = With<ops::RetrieveStacksParams>();
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveStacks(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::RetrieveStacksDefault>();
         return r && r->Code() == 404 ? r : nullptr;
       },
       "environment " + std::string(kEnv) + " not found"},
      {"deployment without its digest",
       [&] {
         auto p = With<ops::CreateDeploymentParams>();
         p.Deployment = models::NewDeployment{.ID = kDeployment, .StackID = kStack};
         return Err(client_->CreateDeployment(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::CreateDeploymentDefault>();
         return r && r->Code() == 422 ? r : nullptr;
       },
       "a deployment needs an id, a stack id and the source's MD5"},
  };
  for (const auto& row : rows) {
    auto err = row.call();
    ASSERT_FALSE(err.ok()) << row.what;
    EXPECT_NE(row.typed(err), nullptr) << row.what << ": " << err.message();
    if (!row.message.empty()) {
      EXPECT_THAT(err.message(), HasSubstr("Message:" + row.message + "}")) << row.what;
    }
  }
}

// An update changes what it names and keeps the rest.
TEST_F(StateTest, UpdatesMergeIntoWhatIsKept) {
  auto stack = With<ops::CreateStackParams>();
  stack.EnvironmentID = kSeedEnv;
  stack.ID = kStack;
  stack.Stack = models::NewStack{
      .Formula =
          models::Formula{.Buildpacks = models::FormulaBuildpacks{.Builder = "b1"}, .Type = 1},
      .Name = "web"};
  ASSERT_TRUE(client_->CreateStack(&stack, auth_).ok());
  auto stack_change = With<ops::UpdateStackParams>();
  stack_change.EnvironmentID = kSeedEnv;
  stack_change.ID = kStack;
  stack_change.Stack = models::StackChanges{.ReleaseCommand = std::vector<std::string>{"migrate"}};
  auto st = client_->UpdateStack(&stack_change, auth_);
  ASSERT_TRUE(st.ok()) << st.error().message();
  ASSERT_TRUE(st->Payload.Formula && st->Payload.Formula->Buildpacks);
  EXPECT_EQ(st->Payload.Formula->Type, 1);
  EXPECT_EQ(st->Payload.Formula->Buildpacks->Builder, "b1");
  EXPECT_EQ(st->Payload.ReleaseCommand, std::vector<std::string>{"migrate"});

  auto service = With<ops::CreateServiceParams>();
  service.StackID = kStack;
  service.ID = kService;
  service.Service = models::NewServiceDefinition{
      .Command = std::vector<std::string>{"serve", "--fast"}, .Name = "api"};
  ASSERT_TRUE(client_->CreateService(&service, auth_).ok());
  auto change = With<ops::UpdateServiceParams>();
  change.StackID = kStack;
  change.ID = kService;
  change.Service = models::ServiceChanges{.Port = 8080};
  ASSERT_TRUE(client_->UpdateService(&change, auth_).ok());
  change.Service = models::ServiceChanges{.Instances = 3};
  auto sv = client_->UpdateService(&change, auth_);
  ASSERT_TRUE(sv.ok()) << sv.error().message();
  EXPECT_EQ(sv->Payload.Port, 8080);
  EXPECT_EQ(sv->Payload.Instances, 3);
  EXPECT_EQ(sv->Payload.Command, (std::vector<std::string>{"serve", "--fast"}));

  auto env = With<ops::UpdateEnvironmentParams>();
  env.ID = kSeedEnv;
  env.Environment = models::EnvironmentChanges{.Name = "renamed"};
  auto e = client_->UpdateEnvironment(&env, auth_);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_EQ(e->Payload.Name, "renamed");
  EXPECT_EQ(e->Payload.DatacenterName, "local-rack");

  auto rack = With<ops::UpdateDatacenterParams>();
  rack.ID = kSeedRack;
  rack.Datacenter = models::DatacenterChanges{.SizeName = "s-4vcpu-8gb"};
  auto r = client_->UpdateDatacenter(&rack, auth_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Payload.SizeName, "s-4vcpu-8gb");
  EXPECT_EQ(r->Payload.RuntimeVersion, "1.5.0");
  EXPECT_EQ(r->Payload.SwitchingStatus, "SWITCHING");

  // Variables: a variable is its key with its tags; no value unsets it.
  auto vars = With<ops::UpdateStackTaggedConfigVarsParams>();
  vars.StackID = kStack;
  auto patch = [&](std::vector<std::optional<models::TaggedConfigVarChange>> changes) {
    vars.Vars = models::TaggedConfigVarChanges{.Changes = std::move(changes)};
    auto got = client_->UpdateStackTaggedConfigVars(&vars, auth_);
    EXPECT_TRUE(got.ok()) << got.error().message();
    std::vector<std::string> out;
    for (const auto& v : got.ok() && got->Payload.Vars
                             ? *got->Payload.Vars
                             : std::vector<std::optional<models::TaggedConfigVar>>{}) {
      std::string tags;
      for (const auto& [k, t] : v->Tags) tags += "[" + k + "=" + t + "]";
      out.push_back(v->Key + tags + "=" + v->Value);
    }
    return out;
  };
  EXPECT_EQ(patch({models::TaggedConfigVarChange{.Key = "A", .Value = "1"},
                   models::TaggedConfigVarChange{.Key = "B", .Value = "2"}}),
            (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(patch({models::TaggedConfigVarChange{.Key = "A", .Value = "one"},
                   models::TaggedConfigVarChange{.Key = "A", .Tags = {{"dc", "x"}}, .Value = ""},
                   models::TaggedConfigVarChange{.Key = "B"}}),
            (std::vector<std::string>{"A=one", "A[dc=x]="}));
}

// What is deleted is gone from the lists, takes what hangs on it along,
// and a second deletion finds nothing.
TEST_F(StateTest, DeletionRemovesAndSecondDeletionFindsNothing) {
  auto stack = With<ops::CreateStackParams>();
  stack.EnvironmentID = kSeedEnv;
  stack.ID = kStack;
  stack.Stack = models::NewStack{.Name = "web"};
  ASSERT_TRUE(client_->CreateStack(&stack, auth_).ok());
  auto service = With<ops::CreateServiceParams>();
  service.StackID = kStack;
  service.ID = kService;
  service.Service =
      models::NewServiceDefinition{.Command = std::vector<std::string>{}, .Name = "api"};
  ASSERT_TRUE(client_->CreateService(&service, auth_).ok());
  auto endpoint = With<ops::CreateEnvironmentEndpointParams>();
  endpoint.EnvironmentID = kSeedEnv;
  endpoint.ID = kEndpoint;
  endpoint.Endpoint = models::NewEnvironmentEndpoint{.Name = "front"};
  auto made = client_->CreateEnvironmentEndpoint(&endpoint, auth_);
  ASSERT_TRUE(made.ok()) << made.error().message();
  ASSERT_TRUE(made->Payload.PlatformAlias);
  EXPECT_EQ(made->Payload.PlatformAlias->URL, "https://front-demo.apps.corvalen.example");
  auto bind = With<ops::CreateServiceBindingParams>();
  bind.ServiceID = kService;
  bind.EndpointID = kEndpoint;
  bind.Binding = models::NewServiceBindingDefinition{};
  auto bound = client_->CreateServiceBinding(&bind, auth_);
  ASSERT_TRUE(bound.ok() && bound->created) << bound.error().message();
  EXPECT_EQ(bound->created->Payload.URL, "https://front-demo.apps.corvalen.example");

  // Bound: neither the service nor the endpoint may go.
  auto del_service = With<ops::DeleteServiceParams>();
  del_service.StackID = kStack;
  del_service.ID = kService;
  EXPECT_NE(client_->DeleteService(&del_service, auth_).error().As<ops::DeleteServiceConflict>(),
            nullptr);
  auto del_endpoint = With<ops::DeleteEnvironmentEndpointParams>();
  del_endpoint.EnvironmentID = kSeedEnv;
  del_endpoint.ID = kEndpoint;
  EXPECT_NE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_)
                .error()
                .As<ops::DeleteEnvironmentEndpointConflict>(),
            nullptr);

  // The stack takes its services and their bindings along.
  auto del_stack = With<ops::DeleteStackParams>();
  del_stack.EnvironmentID = kSeedEnv;
  del_stack.ID = kStack;
  ASSERT_TRUE(client_->DeleteStack(&del_stack, auth_).ok());
  EXPECT_NE(client_->DeleteStack(&del_stack, auth_).error().As<ops::DeleteStackNotFound>(),
            nullptr);
  auto stacks = With<ops::RetrieveStacksParams>();
  stacks.EnvironmentID = kSeedEnv;
  auto left = client_->RetrieveStacks(&stacks, auth_);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->Payload.empty());
  auto bindings = With<ops::RetrieveServiceBindingsParams>();
  bindings.ServiceID = kService;
  EXPECT_NE(client_->RetrieveServiceBindings(&bindings, auth_)
                .error()
                .As<ops::RetrieveServiceBindingsNotFound>(),
            nullptr);
  ASSERT_TRUE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_).ok());
  EXPECT_NE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_)
                .error()
                .As<ops::DeleteEnvironmentEndpointNotFound>(),
            nullptr);

  // With nothing left on it the environment goes, and then its rack.
  auto del_env = With<ops::DeleteEnvironmentParams>();
  del_env.ID = kSeedEnv;
  ASSERT_TRUE(client_->DeleteEnvironment(&del_env, auth_).ok());
  EXPECT_NE(
      client_->DeleteEnvironment(&del_env, auth_).error().As<ops::DeleteEnvironmentNotFound>(),
      nullptr);
  auto del_rack = With<ops::DeleteDatacenterParams>();
  del_rack.ID = kSeedRack;
  ASSERT_TRUE(client_->DeleteDatacenter(&del_rack, auth_).ok());
  auto racks = With<ops::RetrieveDatacentersParams>();
  auto none = client_->RetrieveDatacenters(&racks, auth_);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->Payload.empty());
}

// Credentials go in and never come out: not in the creation's reply, its
// refusals, or any listing.
TEST_F(StateTest, CredentialsNeverComeBack) {
  auto p = With<ops::CreateProviderAccountParams>();
  p.ID = kProvider;
  p.Provider = models::NewProviderAccount{
      .Credentials = models::ProviderAccountCredentials{.AccessKeyID = "AKIA-SECRET-ID",
                                                        .SecretAccessKey = "aws-SECRET-key"},
      .Vendor = "aws"};
  auto made = client_->CreateProviderAccount(&p, auth_);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(made->Payload.Name, "aws-11111111");  // named by the platform when not given
  EXPECT_NE(
      client_->CreateProviderAccount(&p, auth_).error().As<ops::CreateProviderAccountConflict>(),
      nullptr);
  p.ID = kRack;
  p.Provider->Credentials->SecretAccessKey.clear();
  EXPECT_NE(client_->CreateProviderAccount(&p, auth_)
                .error()
                .As<ops::CreateProviderAccountUnprocessableEntity>(),
            nullptr);
  auto list = With<ops::RetrieveProviderAccountsParams>();
  auto accounts = client_->RetrieveProviderAccounts(&list, auth_);
  ASSERT_TRUE(accounts.ok());
  ASSERT_EQ(accounts->Payload.size(), 2u);
  auto regions = With<ops::RetrieveProviderAccountRegionsParams>();
  regions.ID = kProvider;
  EXPECT_TRUE(client_->RetrieveProviderAccountRegions(&regions, auth_).ok());
  auto replies = Replies();
  EXPECT_EQ(replies.size(), 5u);
  for (const auto& body : replies) EXPECT_THAT(body, Not(HasSubstr("SECRET"))) << body;
}

// A newcomer finds an account, a ready rack and an environment on it.
TEST_F(StateTest, SeedHoldsWhatAFirstDeployNeeds) {
  auto providers = With<ops::RetrieveProviderAccountsParams>();
  auto p = client_->RetrieveProviderAccounts(&providers, auth_);
  ASSERT_TRUE(p.ok() && p->Payload.size() == 1);
  EXPECT_EQ(p->Payload[0]->Name, "local");
  auto racks = With<ops::RetrieveDatacentersParams>();
  auto r = client_->RetrieveDatacenters(&racks, auth_);
  ASSERT_TRUE(r.ok() && r->Payload.size() == 1);
  EXPECT_EQ(r->Payload[0]->Name, "local-rack");
  EXPECT_EQ(r->Payload[0]->Status, "READY");
  auto envs = With<ops::RetrieveEnvironmentsParams>();
  auto e = client_->RetrieveEnvironments(&envs, auth_);
  ASSERT_TRUE(e.ok() && e->Payload.size() == 1);
  EXPECT_EQ(e->Payload[0]->Name, "demo");
  EXPECT_EQ(e->Payload[0]->DatacenterName, "local-rack");
  // Every environment has an endpoint at its own address.
  auto endpoints = With<ops::RetrieveEnvironmentEndpointsParams>();
  endpoints.EnvironmentID = kSeedEnv;
  auto n = client_->RetrieveEnvironmentEndpoints(&endpoints, auth_);
  ASSERT_TRUE(n.ok() && n->Payload.size() == 1);
  ASSERT_TRUE(n->Payload[0]->PlatformAlias);
  EXPECT_EQ(n->Payload[0]->PlatformAlias->URL, "https://demo.apps.corvalen.example");
  EXPECT_FALSE(n->Payload[0]->CustomDomain);

  fake::StateOptions bare;
  bare.seed = false;
  fake::PlatformState empty(bare);
  fake::APICall call;
  call.operation = "retrieveEnvironments";
  EXPECT_EQ(empty.Handle(call).body, "[]");
}

// A deployment waits for its source, then builds on the clock until it is
// complete and live; its service then runs.
TEST_F(ClockTest, DeploymentBuildsOnceUploadedAndGoesLive) {
  auto stack = With<ops::CreateStackParams>();
  stack.EnvironmentID = kSeedEnv;
  stack.ID = kStack;
  stack.Stack = models::NewStack{.Name = "web"};
  ASSERT_TRUE(client_->CreateStack(&stack, auth_).ok());
  auto service = With<ops::CreateServiceParams>();
  service.StackID = kStack;
  service.ID = kService;
  service.Service =
      models::NewServiceDefinition{.Command = std::vector<std::string>{"serve"}, .Name = "api"};
  ASSERT_TRUE(client_->CreateService(&service, auth_).ok());
  auto create = With<ops::CreateDeploymentParams>();
  create.Deployment = models::NewDeployment{
      .ID = kDeployment, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = kStack};
  auto made = client_->CreateDeployment(&create, auth_);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_THAT(made->Payload.SourceUploadURL,
              HasSubstr(api_.HostPort() + "/storage/deployments/" + kDeployment));

  auto read = [&] {
    auto p = With<ops::RetrieveDeploymentParams>();
    p.StackID = kStack;
    p.ID = kDeployment;
    auto r = client_->RetrieveDeployment(&p, auth_);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return r.ok() ? r->Payload : models::DeploymentHeader{};
  };
  std::vector<std::string> seen;
  auto note = [&](const models::DeploymentHeader& d) {
    seen.push_back(d.Status + (d.Complete ? " complete" : "") + (d.Last ? " last" : ""));
  };
  note(read());
  clock_->now += std::chrono::minutes(1);
  note(read());  // no source: nothing moves
  auto uploaded = With<ops::UpdateDeploymentParams>();
  uploaded.StackID = kStack;
  uploaded.ID = kDeployment;
  uploaded.Deployment = models::DeploymentChanges{.Uploaded = true};
  auto up = client_->UpdateDeployment(&uploaded, auth_);
  ASSERT_TRUE(up.ok()) << up.error().message();
  note(up->Payload);
  note(read());
  for (int i = 0; i < 3; ++i) {
    clock_->now += std::chrono::seconds(10);
    note(read());
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"PENDING", "PENDING", "BUILDING", "BUILDING", "DEPLOYING",
                                      "DEPLOYED complete last", "DEPLOYED complete last"}));
  EXPECT_EQ(read().Version, 1);

  auto state = With<ops::RetrieveServiceStateParams>();
  state.StackID = kStack;
  state.ServiceID = kService;
  auto st = client_->RetrieveServiceState(&state, auth_);
  ASSERT_TRUE(st.ok()) << st.error().message();
  ASSERT_TRUE(st->Payload.Instances && st->Payload.Instances->size() == 1);
  const auto& instance = *(*st->Payload.Instances)[0];
  EXPECT_EQ(instance.DeploymentID, kDeployment);
  ASSERT_TRUE(instance.Processes && instance.Processes->size() == 1);
  EXPECT_EQ((*instance.Processes)[0]->Status, "RUNNING");
  ASSERT_TRUE(instance.Rack);
  EXPECT_EQ(instance.Rack->Name, "local-rack");
  ASSERT_TRUE(st->Payload.Header && st->Payload.Header->DeploymentID);
  EXPECT_EQ(*st->Payload.Header->DeploymentID, kDeployment);
}

// An uploaded certificate is ready at once with the chain it was given; a
// requested one is pending until the platform issues it.
TEST_F(ClockTest, CertificatesAreUploadedReadyOrIssuedLater) {
  auto create = [&](std::string id, models::NewEnvironmentCertificate body) {
    auto p = With<ops::CreateEnvironmentCertificateParams>();
    p.EnvironmentID = kSeedEnv;
    p.ID = std::move(id);
    p.Certificate = std::move(body);
    return client_->CreateEnvironmentCertificate(&p, auth_);
  };
  const std::string cert = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  const std::string key = "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n";
  auto no_key = create(kCert, {.Files = std::vector<std::string>{cert}});
  EXPECT_NE(no_key.error().As<ops::CreateEnvironmentCertificateUnprocessableEntity>(), nullptr);
  auto uploaded = create(kCert, {.Files = std::vector<std::string>{cert + cert, key}});
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().message();
  EXPECT_EQ(uploaded->Payload.Status, "READY");
  ASSERT_TRUE(uploaded->Payload.Chain);
  EXPECT_EQ(uploaded->Payload.Chain->size(), 2u);
  auto year = std::chrono::hours(24 * 365);
  EXPECT_EQ(uploaded->Payload.ExpirationDate.ToTimePoint(),
            std::chrono::time_point_cast<std::chrono::seconds>(clock_->now + year));
  EXPECT_NE(create(kCert, {.Files = std::vector<std::string>{cert, key}})
                .error()
                .As<ops::CreateEnvironmentCertificateConflict>(),
            nullptr);

  auto requested = create(
      kEndpoint, {.Autorenew = true, .DNSNames = std::vector<std::string>{"app.example.com"}});
  ASSERT_TRUE(requested.ok()) << requested.error().message();
  EXPECT_EQ(requested->Payload.Status, "PENDING");
  EXPECT_FALSE(requested->Payload.Issued);
  auto list = [&] {
    auto p = With<ops::RetrieveEnvironmentCertificatesParams>();
    p.EnvironmentID = kSeedEnv;
    auto r = client_->RetrieveEnvironmentCertificates(&p, auth_);
    EXPECT_TRUE(r.ok() && r->Payload.size() == 2);
    return r.ok() && r->Payload.size() == 2 ? *r->Payload[1] : models::CertificateHeader{};
  };
  EXPECT_EQ(list().Status, "PENDING");
  clock_->now += std::chrono::seconds(10);
  auto issued = list();
  EXPECT_EQ(issued.Status, "READY");
  EXPECT_TRUE(issued.Issued && issued.Autorenew);
  EXPECT_EQ(issued.ExpirationDate.ToTimePoint(), std::chrono::time_point_cast<std::chrono::seconds>(
                                                     clock_->now + std::chrono::hours(24 * 90)));
}

}  // namespace

namespace {

// The storage addresses take the scheme the API was reached by: https when
// it serves TLS, or when the front that ended TLS says so.
TEST(StateSchemeTest, StorageAddressesFollowTheWayIn) {
  struct Case {
    bool tls;
    std::string forwarded, want;
  } cases[] = {
      {false, "", "http://api.test:8443/storage/"},
      {true, "", "https://api.test:8443/storage/"},
      {false, "https", "https://api.test:8443/storage/"},
      {false, "http", "http://api.test:8443/storage/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forwarded + (c.tls ? " tls" : ""));
    fake::StateOptions o;
    o.tls = c.tls;
    fake::PlatformState state(o);
    auto call = [&](std::string op, std::map<std::string, std::string> params, std::string body) {
      fake::APICall a;
      a.operation = std::move(op);
      a.path_params = std::move(params);
      a.request.body = std::move(body);
      a.request.headers.Set("Host", "api.test:8443");
      if (!c.forwarded.empty()) a.request.headers.Set("X-Forwarded-Proto", c.forwarded);
      return state.Handle(a);
    };
    ASSERT_EQ(call("createStack", {{"environmentId", fake::Seeded::kEnvironmentID}, {"id", "s-1"}},
                   R"({"name":"web"})")
                  .status,
              201);
    auto made = call("createDeployment", {},
                     R"({"id":"d-1","sourceMD5":"1B2M2Y8AsgTpgAmY7PhCfg==","stackId":"s-1"})");
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_THAT(made.body, HasSubstr(R"("sourceUploadURL":")" + c.want + "deployments/d-1/"));
  }
}

}  // namespace
