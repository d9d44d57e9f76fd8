// Services with their live state, remote runs and bindings to endpoints:
// their operations, refusals, updates and deletions.
#include "tests/fake/state/state_fixture.h"

namespace state_test {

// Gives one row per service operation, each pairing the operation's name with a call through the
// client that returns its error, if any. The rows share the stack, service and endpoint ids and
// build on each other, so they need to run in order: the service is created before it is read or
// changed, the binding is made before it is listed, and it is removed before the service, whose
// deletion is refused while it is published. The caller must have made the stack, the endpoint and
// a live deployment beforehand.
std::vector<OperationRow> ServiceOperations(StateTest& t) {
  // The lambdas run after this function has returned. Both names refer to members of t, so the
  // rows can be used only as long as t exists.
  auto& c = t.client_;
  auto& auth = t.auth_;
  return {
      {"createService",
       [&] {
         auto p = With<ops::CreateServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         p.Service = models::NewServiceDefinition{.Command = std::vector<std::string>{"serve"},
                                                  .Name = "api"};
         return Err(c->CreateService(&p, auth));
       }},
      {"retrieveServices",
       [&] {
         auto p = With<ops::RetrieveServicesParams>();
         p.StackID = kStack;
         return Err(c->RetrieveServices(&p, auth));
       }},
      {"updateService",
       [&] {
         auto p = With<ops::UpdateServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         // The server accepts a setting only under a name it knows and with a duration that
         // parses, so this row also covers writing a duration in the form the server reads.
         std::vector<std::optional<models::SettingChange>> settings = {models::SettingChange{
             .Name = "http-connect-timeout",
             .Value = models::SettingValue{.Duration = std::chrono::seconds(20)}}};
         p.Service = models::ServiceChanges{.Port = 8080, .Settings = settings};
         return Err(c->UpdateService(&p, auth));
       }},
      {"retrieveServiceState",
       [&] {
         auto p = With<ops::RetrieveServiceStateParams>();
         p.StackID = kStack;
         p.ServiceID = kService;
         p.IncludeMetrics = true;
         return Err(c->RetrieveServiceState(&p, auth));
       }},
      // A plain GET of the run path: the websocket of a run is served
      // elsewhere, so this row only shows that the path is answered.
      {"runServiceCommand",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(c->RunServiceCommand(&p, auth));
       }},
      {"createServiceBinding",
       [&] {
         auto p = With<ops::CreateServiceBindingParams>();
         p.ServiceID = kService;
         p.EndpointID = kEndpoint;
         p.Binding = models::NewServiceBindingDefinition{.Path = "/api"};
         return Err(c->CreateServiceBinding(&p, auth));
       }},
      {"retrieveServiceBindings",
       [&] {
         auto p = With<ops::RetrieveServiceBindingsParams>();
         p.ServiceID = kService;
         return Err(c->RetrieveServiceBindings(&p, auth));
       }},
      {"deleteServiceBinding",
       [&] {
         auto p = With<ops::DeleteServiceBindingParams>();
         p.ServiceID = kService;
         p.EndpointID = kEndpoint;
         // The same path as in the create row above; another path would match no binding and
         // answer 404.
         p.Deletion = models::ServiceBindingDeletion{.Path = "/api"};
         return Err(c->DeleteServiceBinding(&p, auth));
       }},
      {"deleteService",
       [&] {
         auto p = With<ops::DeleteServiceParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(c->DeleteService(&p, auth));
       }},
  };
}

namespace {

// Adds an endpoint to the common fixture, for the tests that publish a service.
class ServiceTest : public StateTest {
 protected:
  // An endpoint in the seeded environment.
  void MakeEndpoint(models::NewEnvironmentEndpoint body) {
    auto p = With<ops::CreateEnvironmentEndpointParams>();
    p.EnvironmentID = kSeedEnv;
    p.ID = kEndpoint;
    p.Endpoint = std::move(body);
    auto made = client_->CreateEnvironmentEndpoint(&p, auth_);
    // A failed assertion leaves only this helper, not the test that called it, and made_endpoint_
    // then stays empty.
    ASSERT_TRUE(made.ok()) << made.error().message();
    made_endpoint_ = *made;
  }
  // The answer to the creation, empty until MakeEndpoint has succeeded. Tests read the generated
  // alias from it.
  std::optional<ops::CreateEnvironmentEndpointOK> made_endpoint_;
};

// The service runs in a live deployment of its stack and is bound to an
// endpoint of the stack's environment.
TEST_F(ServiceTest, ServiceOperationsAreAnsweredFromState) {
  // The stack comes first, because the deployment names it and the service rows look it up.
  MakeStack(kSeedEnv);
  auto deploy = With<ops::CreateDeploymentParams>();
  deploy.Deployment = models::NewDeployment{
      .ID = kDeployment, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = kStack};
  ASSERT_TRUE(client_->CreateDeployment(&deploy, auth_).ok());
  auto uploaded = With<ops::UpdateDeploymentParams>();
  uploaded.StackID = kStack;
  uploaded.ID = kDeployment;
  // Until the upload is reported the deployment stays PENDING, waiting for its source. The run row
  // needs a live deployment, since without one it would be refused with a conflict.
  uploaded.Deployment = models::DeploymentChanges{.Uploaded = true};
  ASSERT_TRUE(client_->UpdateDeployment(&uploaded, auth_).ok());
  // Made in the seeded environment, the same one as the stack, because a binding across
  // environments is refused.
  MakeEndpoint({.CustomDomain = "www.example.com"});
  ExpectAnswered(*this, ServiceOperations(*this));
}

TEST_F(StateTest, ServiceRefusalsReadAsTypedErrors) {
  // A stack with a service and no deployment yet.
  MakeStack(kSeedEnv);
  // The rows below copy these parameters and change only what should be refused.
  auto service = ServiceParams({});
  auto first = client_->CreateService(&service, auth_);
  // The answer keeps 201 and 200 apart as "created" and "ok", so these two calls show that a
  // repeated create replaces the service instead of failing.
  ASSERT_TRUE(first.ok() && first->created) << first.error().message();
  auto again = client_->CreateService(&service, auth_);
  ASSERT_TRUE(again.ok() && again->ok) << "the same service again is 200";

  const RefusalRow rows[] = {
      {"service name taken",
       [&] {
         // The name stays "api" and only the id differs, which makes it a second service of that
         // name. The deployment's id serves merely as one no service has.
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
         // Capitals and blanks both break the rule for names. The name is checked before ids are
         // compared, so the refusal is 422 and not a conflict.
         p.Service->Name = "Not A Name";
         return Err(client_->CreateService(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         return e.As<ops::CreateServiceUnprocessableEntity>();
       },
       "a service name is 1 to 63 lower-case letters, digits and dashes"},
      {"run without a deployment",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         p.ID = kService;
         return Err(client_->RunServiceCommand(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::RunServiceCommandConflict>();
         // This refusal is plain text, so the wording is compared in the payload here and the
         // row's own message stays empty.
         return r && r->Payload == "service api has no deployment to run the command in" ? r
                                                                                         : nullptr;
       },
       ""},
      {"run of no service",
       [&] {
         auto p = With<ops::RunServiceCommandParams>();
         p.StackID = kStack;
         // The environment's id belongs to no service in the stack, so the lookup fails before the
         // deployment is considered.
         p.ID = kEnv;
         return Err(client_->RunServiceCommand(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::RunServiceCommandNotFound>(); },
       ""},
  };
  ExpectRefused(rows);
}

// An update changes what it names and keeps the rest.
TEST_F(StateTest, ServiceUpdatesMergeIntoWhatIsKept) {
  MakeStack(kSeedEnv);
  MakeService({"serve", "--fast"});
  auto change = With<ops::UpdateServiceParams>();
  change.StackID = kStack;
  change.ID = kService;
  // The first update names only the port. There is no deployment yet, so no build can hold the
  // port change back.
  change.Service = models::ServiceChanges{.Port = 8080};
  ASSERT_TRUE(client_->UpdateService(&change, auth_).ok());
  // The second update names only the instances. The port from the first one and the command from
  // the creation must both survive it.
  change.Service = models::ServiceChanges{.Instances = 3};
  auto sv = client_->UpdateService(&change, auth_);
  ASSERT_TRUE(sv.ok()) << sv.error().message();
  EXPECT_EQ(sv->Payload.Port, 8080);
  EXPECT_EQ(sv->Payload.Instances, 3);
  EXPECT_EQ(sv->Payload.Command, (std::vector<std::string>{"serve", "--fast"}));
}

// A bound service or endpoint may not go; the stack takes its services and
// their bindings along, and the endpoint may go then, once.
TEST_F(ServiceTest, BindingsHoldUntilTheirStackGoes) {
  MakeStack(kSeedEnv);
  MakeService({});
  // Without a custom domain the endpoint's address comes from its alias, so the expected URLs
  // below are built from the name.
  MakeEndpoint({.Name = "front"});
  // Stops the test before the alias is dereferenced on the next line.
  ASSERT_TRUE(made_endpoint_->Payload.PlatformAlias);
  EXPECT_EQ(made_endpoint_->Payload.PlatformAlias->URL, "https://front-demo.apps.corvalen.example");
  auto bind = With<ops::CreateServiceBindingParams>();
  bind.ServiceID = kService;
  bind.EndpointID = kEndpoint;
  // No path is given, so the binding goes to "/", and its URL equals the endpoint's address
  // without a trailing slash.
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
  // These parameters are used three times: refused while bound, accepted once the stack is gone,
  // and then not found.
  auto del_endpoint = With<ops::DeleteEnvironmentEndpointParams>();
  del_endpoint.EnvironmentID = kSeedEnv;
  del_endpoint.ID = kEndpoint;
  EXPECT_NE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_)
                .error()
                .As<ops::DeleteEnvironmentEndpointConflict>(),
            nullptr);

  auto del_stack = With<ops::DeleteStackParams>();
  del_stack.EnvironmentID = kSeedEnv;
  del_stack.ID = kStack;
  ASSERT_TRUE(client_->DeleteStack(&del_stack, auth_).ok());
  auto bindings = With<ops::RetrieveServiceBindingsParams>();
  bindings.ServiceID = kService;
  // The answer is 404 and not an empty list, which shows that the service itself went with the
  // stack.
  EXPECT_NE(client_->RetrieveServiceBindings(&bindings, auth_)
                .error()
                .As<ops::RetrieveServiceBindingsNotFound>(),
            nullptr);
  // The very call refused above now succeeds, so the binding must have gone along with the stack.
  ASSERT_TRUE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_).ok());
  EXPECT_NE(client_->DeleteEnvironmentEndpoint(&del_endpoint, auth_)
                .error()
                .As<ops::DeleteEnvironmentEndpointNotFound>(),
            nullptr);
}

}  // namespace
}  // namespace state_test
