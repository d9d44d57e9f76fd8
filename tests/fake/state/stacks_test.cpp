// Stacks with their buildpacks, tagged config variables and deployments:
// their operations, refusals, updates and deletions, a deployment building
// on a test clock, and the storage addresses the deployments are given.
#include <map>

#include "tests/fake/state/state_fixture.h"

namespace state_test {

using ::testing::HasSubstr;

// The rows build on each other: the stack must be created before it is changed, the deployment
// before it is uploaded or read, and the deletion comes last. The lambdas outlive this function,
// but c and auth refer to members of t, so the rows are valid as long as the fixture is.
std::vector<OperationRow> StackOperations(StateTest& t) {
  auto& c = t.client_;
  auto& auth = t.auth_;
  return {
      {"createStack",
       [&] {
         auto p = With<ops::CreateStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         p.Stack = models::NewStack{
             .Formula = models::Formula{.Buildpacks = models::FormulaBuildpacks{.Builder = "b1"},
                                        .Type = 1},
             .Name = "web"};
         return Err(c->CreateStack(&p, auth));
       }},
      {"retrieveStacks",
       [&] {
         auto p = With<ops::RetrieveStacksParams>();
         p.EnvironmentID = kEnv;
         return Err(c->RetrieveStacks(&p, auth));
       }},
      {"updateStack",
       [&] {
         auto p = With<ops::UpdateStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         // Sent before any deployment is made, because a release command is refused with 409 while
         // the stack is building.
         p.Stack = models::StackChanges{.ReleaseCommand = std::vector<std::string>{"migrate"}};
         return Err(c->UpdateStack(&p, auth));
       }},
      {"updateStackTaggedConfigVars",
       [&] {
         auto p = With<ops::UpdateStackTaggedConfigVarsParams>();
         p.StackID = kStack;
         // The second change has an empty value, which sets the variable; leaving the value out
         // would unset it.
         std::vector<std::optional<models::TaggedConfigVarChange>> changes = {
             models::TaggedConfigVarChange{.Key = "A", .Value = "1"},
             models::TaggedConfigVarChange{.Key = "B", .Tags = {{"dc.name", "x"}}, .Value = ""},
         };
         p.Vars = models::TaggedConfigVarChanges{.Changes = changes};
         return Err(c->UpdateStackTaggedConfigVars(&p, auth));
       }},
      {"retrieveStackTaggedConfigVars",
       [&] {
         auto p = With<ops::RetrieveStackTaggedConfigVarsParams>();
         p.StackID = kStack;
         return Err(c->RetrieveStackTaggedConfigVars(&p, auth));
       }},
      {"createDeployment",
       [&] {
         auto p = With<ops::CreateDeploymentParams>();
         p.Deployment = models::NewDeployment{
             .ID = kDeployment, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = kStack};
         return Err(c->CreateDeployment(&p, auth));
       }},
      {"updateDeployment",
       [&] {
         auto p = With<ops::UpdateDeploymentParams>();
         p.StackID = kStack;
         p.ID = kDeployment;
         // This is what starts the build; creating the deployment only gives out the upload
         // address.
         p.Deployment = models::DeploymentChanges{.Uploaded = true};
         return Err(c->UpdateDeployment(&p, auth));
       }},
      {"retrieveStackDeployments",
       [&] {
         auto p = With<ops::RetrieveStackDeploymentsParams>();
         p.StackID = kStack;
         return Err(c->RetrieveStackDeployments(&p, auth));
       }},
      {"retrieveDeployment",
       [&] {
         auto p = With<ops::RetrieveDeploymentParams>();
         p.StackID = kStack;
         // The stack's first deployment gets version 1, so this finds the one created above
         // without its id.
         p.ID = "1";  // by version
         return Err(c->RetrieveDeployment(&p, auth));
       }},
      {"createDeploymentBuildLogTicket",
       [&] {
         auto p = With<ops::CreateDeploymentBuildLogTicketParams>();
         p.StackID = kStack;
         p.DeploymentID = kDeployment;
         p.Ticket = models::NewLogsReadTicket{.Download = true};
         return Err(c->CreateDeploymentBuildLogTicket(&p, auth));
       }},
      {"restartStack",
       [&] {
         // RestartStack refuses a stack with nothing live, so this answer depends on how far the
         // deployment uploaded above has come.
         auto p = With<ops::RestartStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         p.Restart = models::NewStackRestart{.Reason = "test"};
         return Err(c->RestartStack(&p, auth));
       }},
      {"deleteStack",
       [&] {
         auto p = With<ops::DeleteStackParams>();
         p.EnvironmentID = kEnv;
         p.ID = kStack;
         return Err(c->DeleteStack(&p, auth));
       }},
  };
}

namespace {

TEST_F(StateTest, StackAndDeploymentOperationsAreAnsweredFromState) {
  // The createStack and retrieveStacks rows name this environment and would get a 404 without it.
  MakeEnvironment(kEnv, "staging");
  ExpectAnswered(*this, StackOperations(*this));
}

TEST_F(StateTest, StackAndDeploymentRefusalsReadAsTypedErrors) {
  // The update and the deployment rows below need this stack to exist; no deployment is made, so
  // every deployment lookup fails.
  MakeStack(kSeedEnv);
  const RefusalRow rows[] = {
      {"bad formula",
       [&] {
         auto p = With<ops::CreateStackParams>();
         p.EnvironmentID = kSeedEnv;
         // Needs an id that no stack has: a taken one is refused with 409 before the formula is
         // looked at.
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
         // The same order sent on creation would be refused with 422; UpdateStack passes 409 to
         // ReadFormula, hence the conflict type expected here.
         p.Stack = models::StackChanges{
             .Formula = models::Formula{
                 .Buildpacks =
                     models::FormulaBuildpacks{.Order = std::vector<std::string>{"a", "a"}},
                 .Type = 1}};
         return Err(client_->UpdateStack(&p, auth_));
       },
       [](const errors::Error& e) -> const void* { return e.As<ops::UpdateStackConflict>(); },
       "buildpack a is listed twice"},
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
      {"stacks of no environment",
       [&] {
         auto p = With<ops::RetrieveStacksParams>();
         // This test never makes kEnv, unlike the one above, so the environment lookup is what
         // fails.
         p.EnvironmentID = kEnv;
         return Err(client_->RetrieveStacks(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         // The default type can stand for more than one status, so the code is checked too, and
         // null is returned when it is not 404.
         auto* r = e.As<ops::RetrieveStacksDefault>();
         return r && r->Code() == 404 ? r : nullptr;
       },
       "environment " + std::string(kEnv) + " not found"},
      {"deployment without its digest",
       [&] {
         auto p = With<ops::CreateDeploymentParams>();
         // The missing digest reads as empty text, and the handler refuses it before it looks for
         // the stack.
         p.Deployment = models::NewDeployment{.ID = kDeployment, .StackID = kStack};
         return Err(client_->CreateDeployment(&p, auth_));
       },
       [](const errors::Error& e) -> const void* {
         auto* r = e.As<ops::CreateDeploymentDefault>();
         return r && r->Code() == 422 ? r : nullptr;
       },
       "a deployment needs an id, a stack id and the source's MD5"},
  };
  ExpectRefused(rows);
}

// An update changes what it names and keeps the rest; a variable is its
// key with its tags, and no value unsets it.
TEST_F(StateTest, StackUpdatesMergeIntoWhatIsKept) {
  // Starts with a builder and a type, so that the update below has a formula to keep.
  MakeStack(kSeedEnv,
            models::Formula{.Buildpacks = models::FormulaBuildpacks{.Builder = "b1"}, .Type = 1});
  auto stack_change = With<ops::UpdateStackParams>();
  stack_change.EnvironmentID = kSeedEnv;
  stack_change.ID = kStack;
  // No formula is sent, so the handler's copy of the kept one is written back unchanged.
  stack_change.Stack = models::StackChanges{.ReleaseCommand = std::vector<std::string>{"migrate"}};
  auto st = client_->UpdateStack(&stack_change, auth_);
  ASSERT_TRUE(st.ok()) << st.error().message();
  ASSERT_TRUE(st->Payload.Formula && st->Payload.Formula->Buildpacks);
  EXPECT_EQ(st->Payload.Formula->Type, 1);
  EXPECT_EQ(st->Payload.Formula->Buildpacks->Builder, "b1");
  EXPECT_EQ(st->Payload.ReleaseCommand, std::vector<std::string>{"migrate"});

  auto vars = With<ops::UpdateStackTaggedConfigVarsParams>();
  vars.StackID = kStack;
  // Sends the changes and returns the variables then kept, each as key[tag=value]=value: key A
  // with tag dc=x and an empty value becomes "A[dc=x]=".
  auto patch = [&](std::vector<std::optional<models::TaggedConfigVarChange>> changes) {
    vars.Vars = models::TaggedConfigVarChanges{.Changes = std::move(changes)};
    auto got = client_->UpdateStackTaggedConfigVars(&vars, auth_);
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a lambda that returns a vector. A failed call falls through to an empty list
    // below.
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
  // Both are new, so they are listed in the order sent.
  EXPECT_EQ(patch({models::TaggedConfigVarChange{.Key = "A", .Value = "1"},
                   models::TaggedConfigVarChange{.Key = "B", .Value = "2"}}),
            (std::vector<std::string>{"A=1", "B=2"}));
  // The first change finds the untagged A and overwrites it in place. The second has other tags,
  // so it is a new variable added after B. The third has no value and removes B, which leaves the
  // two A variables.
  EXPECT_EQ(patch({models::TaggedConfigVarChange{.Key = "A", .Value = "one"},
                   models::TaggedConfigVarChange{.Key = "A", .Tags = {{"dc", "x"}}, .Value = ""},
                   models::TaggedConfigVarChange{.Key = "B"}}),
            (std::vector<std::string>{"A=one", "A[dc=x]="}));
}

// A deleted stack is gone from the list; a second deletion finds nothing.
TEST_F(StateTest, StackDeletionRemovesAndSecondDeletionFindsNothing) {
  MakeStack(kSeedEnv);
  auto del_stack = With<ops::DeleteStackParams>();
  del_stack.EnvironmentID = kSeedEnv;
  del_stack.ID = kStack;
  ASSERT_TRUE(client_->DeleteStack(&del_stack, auth_).ok());
  // StackIn no longer finds the id, which gives the 404 that this type stands for.
  EXPECT_NE(client_->DeleteStack(&del_stack, auth_).error().As<ops::DeleteStackNotFound>(),
            nullptr);
  auto stacks = With<ops::RetrieveStacksParams>();
  stacks.EnvironmentID = kSeedEnv;
  auto left = client_->RetrieveStacks(&stacks, auth_);
  ASSERT_TRUE(left.ok());
  // The environment itself remains, so the answer is an empty list and not a 404.
  EXPECT_TRUE(left->Payload.empty());
}

// A deployment waits for its source, then builds on the clock until it is
// complete and live; its service then runs.
TEST_F(ClockTest, DeploymentBuildsOnceUploadedAndGoesLive) {
  MakeStack(kSeedEnv);
  // The service is made before the deployment, so it is already there to run when the build goes
  // live.
  MakeService({"serve"});
  auto create = With<ops::CreateDeploymentParams>();
  create.Deployment = models::NewDeployment{
      .ID = kDeployment, .SourceMD5 = "1B2M2Y8AsgTpgAmY7PhCfg==", .StackID = kStack};
  auto made = client_->CreateDeployment(&create, auth_);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_THAT(made->Payload.SourceUploadURL,
              HasSubstr(api_.HostPort() + "/storage/deployments/" + kDeployment));

  // Reading is what moves a deployment on: the handler catches up with the clock before it
  // answers, so each step of the clock needs a read to show.
  auto read = [&] { return ReadDeployment(*client_, auth_); };
  std::vector<std::string> seen;
  // Puts status and flags into one text, such as "DEPLOYED complete last", so that the whole
  // course can be compared at once.
  auto note = [&](const models::DeploymentHeader& d) {
    seen.push_back(d.Status + (d.Complete ? " complete" : "") + (d.Last ? " last" : ""));
  };
  note(read());
  // A minute is longer than the build takes once it has started, so this shows that time alone
  // does not start it.
  clock_->now += std::chrono::minutes(1);
  note(read());  // no source: nothing moves
  auto uploaded = With<ops::UpdateDeploymentParams>();
  uploaded.StackID = kStack;
  uploaded.ID = kDeployment;
  uploaded.Deployment = models::DeploymentChanges{.Uploaded = true};
  auto up = client_->UpdateDeployment(&uploaded, auth_);
  ASSERT_TRUE(up.ok()) << up.error().message();
  // The answer to the update already says BUILDING, and the read after it says the same, as the
  // clock has not moved in between.
  note(up->Payload);
  note(read());
  // Ten seconds after the upload it is DEPLOYING and after twenty DEPLOYED; the third step shows
  // that the final state holds.
  for (int i = 0; i < 3; ++i) {
    clock_->now += std::chrono::seconds(10);
    note(read());
  }
  // Two entries from before the upload, two at the moment of it, and three from the steps of the
  // clock.
  EXPECT_EQ(seen,
            (std::vector<std::string>{"PENDING", "PENDING", "BUILDING", "BUILDING", "DEPLOYING",
                                      "DEPLOYED complete last", "DEPLOYED complete last"}));
  EXPECT_EQ(read().Version, 1);

  auto state = With<ops::RetrieveServiceStateParams>();
  state.StackID = kStack;
  state.ServiceID = kService;
  auto st = client_->RetrieveServiceState(&state, auth_);
  ASSERT_TRUE(st.ok()) << st.error().message();
  // An ASSERT, since the lines below index the first instance and would read past the end of an
  // empty list.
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

// The storage addresses take the scheme the API was reached by: https when
// it serves TLS, or when the front that ended TLS says so.
TEST(StateSchemeTest, StorageAddressesFollowTheWayIn) {
  // An empty forwarded means that the header is not sent at all. The last row shows that a
  // forwarded "http" does not count as secure.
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
    // A new state for each case, so the fixed ids s-1 and d-1 are free again and do not meet a
    // 409.
    fake::PlatformState state(o);
    // Calls Handle directly with no server in between, so the scheme can come only from the tls
    // option and the forwarded header. No public_url is set, as it would override both.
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
    // No path parameters are needed, since createDeployment takes the stack's id from the body.
    auto made = call("createDeployment", {},
                     R"({"id":"d-1","sourceMD5":"1B2M2Y8AsgTpgAmY7PhCfg==","stackId":"s-1"})");
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_THAT(made.body, HasSubstr(R"("sourceUploadURL":")" + c.want + "deployments/d-1/"));
  }
}

}  // namespace
}  // namespace state_test
