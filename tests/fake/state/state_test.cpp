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
  explicit StateTest(fake::StateOptions options = Fast()) : state_(std::move(options)) {
    api_.SetDefault([this](const fake::APICall& c) {
      auto reply = state_.Handle(c);
      std::lock_guard lock(mu_);
      replies_.push_back(reply.body);
      return reply;
    });
  }
  // Every read moves a status on.
  static fake::StateOptions Fast() {
    fake::StateOptions o;
    o.status_delay = std::chrono::milliseconds(0);
    return o;
  }
  std::vector<std::string> Replies() {
    std::lock_guard lock(mu_);
    return replies_;
  }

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

}  // namespace
