// Environments with their members and invitations: their operations,
// refusals, updates and deletions.
#include "tests/fake/state/state_fixture.h"

namespace state_test {

std::vector<OperationRow> EnvironmentOperations(StateTest& t) {
  auto& c = t.client_;
  auto& auth = t.auth_;
  return {
      {"retrieveEnvironments",
       [&] {
         auto p = With<ops::RetrieveEnvironmentsParams>();
         return Err(c->RetrieveEnvironments(&p, auth));
       }},
      {"createEnvironment",
       [&] {
         auto p = With<ops::CreateEnvironmentParams>();
         p.ID = kEnv;
         p.Environment = models::NewEnvironment{.DatacenterName = "local-rack", .Name = "staging"};
         return Err(c->CreateEnvironment(&p, auth));
       }},
      {"updateEnvironment",
       [&] {
         auto p = With<ops::UpdateEnvironmentParams>();
         p.ID = kEnv;
         p.Environment = models::EnvironmentChanges{.Name = "my stage"};
         return Err(c->UpdateEnvironment(&p, auth));
       }},
      {"retrieveEnvironmentMembers",
       [&] {
         auto p = With<ops::RetrieveEnvironmentMembersParams>();
         p.EnvironmentID = kEnv;
         return Err(c->RetrieveEnvironmentMembers(&p, auth));
       }},
      {"inviteEnvironmentMember",
       [&] {
         auto p = With<ops::InviteEnvironmentMemberParams>();
         p.EnvironmentID = kEnv;
         p.Invite = models::EnvironmentInvite{.Email = "friend@example.com"};
         return Err(c->InviteEnvironmentMember(&p, auth));
       }},
      {"replyEnvironmentInvitation",
       [&] {
         auto p = With<ops::ReplyEnvironmentInvitationParams>();
         p.EnvironmentName = "my stage";
         p.Reply = models::EnvironmentInviteReply{.Accepted = true};
         return Err(c->ReplyEnvironmentInvitation(&p, auth));
       }},
      {"retrieveEnvironmentLogs",
       [&] {
         auto p = With<ops::RetrieveEnvironmentLogsParams>();
         p.EnvironmentID = kEnv;
         t.state_.EndLogStreams();  // a stream follows until then
         return Err(c->RetrieveEnvironmentLogs(&p, auth, &t.logs_));
       }},
      {"deleteEnvironment",
       [&] {
         auto p = With<ops::DeleteEnvironmentParams>();
         p.ID = kEnv;
         return Err(c->DeleteEnvironment(&p, auth));
       }},
  };
}

namespace {

TEST_F(StateTest, EnvironmentOperationsAreAnsweredFromState) {
  ExpectAnswered(*this, EnvironmentOperations(*this));
}

TEST_F(StateTest, EnvironmentRefusalsReadAsTypedErrors) {
  MakeStack(kSeedEnv);
  const RefusalRow rows[] = {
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
  };
  ExpectRefused(rows);
}

// An update changes what it names and keeps the rest.
TEST_F(StateTest, EnvironmentUpdateMergesIntoWhatIsKept) {
  auto env = With<ops::UpdateEnvironmentParams>();
  env.ID = kSeedEnv;
  env.Environment = models::EnvironmentChanges{.Name = "renamed"};
  auto e = client_->UpdateEnvironment(&env, auth_);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_EQ(e->Payload.Name, "renamed");
  EXPECT_EQ(e->Payload.DatacenterName, "local-rack");
}

// With nothing left on it an environment goes; a second deletion finds
// nothing.
TEST_F(StateTest, EnvironmentDeletionRemovesAndSecondDeletionFindsNothing) {
  auto del_env = With<ops::DeleteEnvironmentParams>();
  del_env.ID = kSeedEnv;
  ASSERT_TRUE(client_->DeleteEnvironment(&del_env, auth_).ok());
  EXPECT_NE(
      client_->DeleteEnvironment(&del_env, auth_).error().As<ops::DeleteEnvironmentNotFound>(),
      nullptr);
  auto envs = With<ops::RetrieveEnvironmentsParams>();
  auto left = client_->RetrieveEnvironments(&envs, auth_);
  ASSERT_TRUE(left.ok());
  EXPECT_TRUE(left->Payload.empty());
}

}  // namespace
}  // namespace state_test
