// Provider accounts and racks: their operations, the rack's statuses on a
// test clock, their refusals, updates and deletions, and credentials that
// never come back.
#include "tests/fake/state/state_fixture.h"

namespace state_test {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<OperationRow> RackOperations(StateTest& t) {
  auto& c = t.client_;
  auto& auth = t.auth_;
  return {
      {"home",
       [&] {
         auto p = With<ops::HomeParams>();
         return Err(c->Home(&p));
       }},
      {"agentFeed",
       [&] {
         auto p = With<ops::AgentFeedParams>();
         return Err(c->AgentFeed(&p, auth));
       }},
      {"retrieveProviderAccounts",
       [&] {
         auto p = With<ops::RetrieveProviderAccountsParams>();
         return Err(c->RetrieveProviderAccounts(&p, auth));
       }},
      {"createProviderAccount",
       [&] {
         auto p = With<ops::CreateProviderAccountParams>();
         p.ID = kProvider;
         p.Provider = models::NewProviderAccount{
             .Credentials = models::ProviderAccountCredentials{.Token = "tok-SECRET-do"},
             .Name = "mine",
             .Vendor = "do"};
         return Err(c->CreateProviderAccount(&p, auth));
       }},
      {"retrieveProviderAccountRegions",
       [&] {
         auto p = With<ops::RetrieveProviderAccountRegionsParams>();
         p.ID = kProvider;
         return Err(c->RetrieveProviderAccountRegions(&p, auth));
       }},
      {"retrieveProviderAccountRegionSizes",
       [&] {
         auto p = With<ops::RetrieveProviderAccountRegionSizesParams>();
         p.ID = kProvider;
         p.Region = "nyc1";
         return Err(c->RetrieveProviderAccountRegionSizes(&p, auth));
       }},
      {"createDatacenter",
       [&] {
         auto p = With<ops::CreateDatacenterParams>();
         p.ID = kRack;
         p.Datacenter = models::NewDatacenter{.Name = "second-rack",
                                              .ProviderAccountID = kProvider,
                                              .Region = "nyc1",
                                              .Size = "s-1vcpu-2gb"};
         return Err(c->CreateDatacenter(&p, auth));
       }},
      {"retrieveDatacenters",
       [&] {
         auto p = With<ops::RetrieveDatacentersParams>();
         p.IncludeMetrics = true;
         return Err(c->RetrieveDatacenters(&p, auth));
       }},
      {"updateDatacenter",
       [&] {
         auto p = With<ops::UpdateDatacenterParams>();
         p.ID = kSeedRack;
         p.Datacenter = models::DatacenterChanges{.SizeName = "s-4vcpu-8gb"};
         return Err(c->UpdateDatacenter(&p, auth));
       }},
      {"retrieveRackDebuggingKit",
       [&] {
         auto p = With<ops::RetrieveRackDebuggingKitParams>();
         p.ID = kSeedRack;
         return Err(c->RetrieveRackDebuggingKit(&p, auth));
       }},
      {"deleteDatacenter",
       [&] {
         auto p = With<ops::DeleteDatacenterParams>();
         p.ID = kRack;
         return Err(c->DeleteDatacenter(&p, auth));
       }},
  };
}

namespace {

TEST_F(StateTest, ProviderAndRackOperationsAreAnsweredFromState) {
  ExpectAnswered(*this, RackOperations(*this));
  for (const auto& body : Replies()) EXPECT_THAT(body, Not(HasSubstr("tok-SECRET"))) << body;
}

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

TEST_F(StateTest, ProviderAndRackRefusalsReadAsTypedErrors) {
  auto rack = [&](std::string id, std::string name, std::string size) {
    auto p = With<ops::CreateDatacenterParams>();
    p.ID = std::move(id);
    p.Datacenter = models::NewDatacenter{.Name = std::move(name),
                                         .ProviderAccountID = fake::Seeded::kProviderID,
                                         .Region = "nyc3",
                                         .Size = std::move(size)};
    return Err(client_->CreateDatacenter(&p, auth_));
  };
  const RefusalRow rows[] = {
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
  };
  ExpectRefused(rows);
}

// An update changes what it names and keeps the rest.
TEST_F(StateTest, RackUpdateMergesIntoWhatIsKept) {
  auto rack = With<ops::UpdateDatacenterParams>();
  rack.ID = kSeedRack;
  rack.Datacenter = models::DatacenterChanges{.SizeName = "s-4vcpu-8gb"};
  auto r = client_->UpdateDatacenter(&rack, auth_);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Payload.SizeName, "s-4vcpu-8gb");
  EXPECT_EQ(r->Payload.RuntimeVersion, "1.5.0");
  EXPECT_EQ(r->Payload.SwitchingStatus, "SWITCHING");
}

// With no environment left on it a rack goes, and is gone from the list.
TEST_F(StateTest, RackDeletionRemovesIt) {
  auto del_env = With<ops::DeleteEnvironmentParams>();
  del_env.ID = kSeedEnv;
  ASSERT_TRUE(client_->DeleteEnvironment(&del_env, auth_).ok());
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

}  // namespace
}  // namespace state_test
