// The local platform as a whole: every route has its row in a resource's
// table of operations, and the seed holds what a first deploy needs.
#include <set>

#include "tests/fake/state/state_fixture.h"

namespace state_test {
namespace {

TEST_F(StateTest, EveryRouteHasAnOperationRow) {
  std::set<std::string> covered;
  for (const auto& table :
       {RackOperations(*this), EnvironmentOperations(*this), EnvironmentResourceOperations(*this),
        StackOperations(*this), ServiceOperations(*this)}) {
    for (const auto& row : table)
      EXPECT_TRUE(covered.insert(row.operation).second) << row.operation;
  }
  std::set<std::string> routes;
  for (const auto& r : fake::APIRoutes()) routes.insert(std::string(r.operation));
  EXPECT_EQ(covered, routes);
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

}  // namespace
}  // namespace state_test
