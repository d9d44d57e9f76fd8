// The invitations manager against the local platform's state over loopback.
#include "pkg/invitations/invitations.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ostrel/client/operations/client.h"
#include "pkg/config/named_files.h"
#include "pkg/ostrelcommons/ostrelcommons.h"
#include "tests/fake/api_server.h"
#include "tests/fake/state/state.h"
#include "tests/support/temp_dir.h"

namespace {

namespace ops = ostrel::client::operations;
using fake::Seeded;

constexpr char kToken[] = "tok-invitations-test";

class InvitationsTest : public ::testing::Test {
 protected:
  InvitationsTest() : files_(std::make_shared<config::FolderFiles>(dir_.path())) {
    api_.SetDefault([this](const fake::APICall& c) { return state_.Handle(c); });
    setenv("CORVALEN_SERVER_URL", api_.URL().c_str(), 1);
    identity::IdentitiesOptions o;
    o.env_token = [] { return std::optional<std::string>(kToken); };
    o.exit = [](int) {};
    auto ids = identity::NewIdentities(files_, io_, std::move(o));
    EXPECT_TRUE(ids.ok());
    manager_ = std::make_unique<invitations::Invitations>(
        io_, *ids, [this] { return ostrelcommons::NewClient(io_); });
  }
  ~InvitationsTest() override { unsetenv("CORVALEN_SERVER_URL"); }

  // An invitation to the seeded environment, as its owner sends one.
  void Invite(const std::string& email) {
    auto svc = ostrelcommons::NewClient(io_);
    ops::InviteEnvironmentMemberParams p;
    p.Context = context::Background();
    p.EnvironmentID = Seeded::kEnvironmentID;
    p.Invite = ostrel::models::EnvironmentInvite{.Email = email};
    auto r =
        svc.Operations->InviteEnvironmentMember(&p, ostrel::client::runtime::BearerToken(kToken));
    ASSERT_TRUE(r.ok()) << r.error().message();
    api_.ClearCalls();
  }

  const context::Context ctx_ = context::Background();
  testsupport::TempDir dir_;
  std::shared_ptr<config::FolderFiles> files_;
  fake::PlatformState state_;
  fake::APIServer api_;
  iostreams::TestIOStreams io_;
  std::unique_ptr<invitations::Invitations> manager_;
};

TEST_F(InvitationsTest, AcceptingSendsTrueToTheNamedEnvironmentAndPrintsNothing) {
  Invite("me@corvalen.example");
  auto member = manager_->Reply(ctx_, Seeded::kEnvironmentName, true);
  ASSERT_TRUE(member.ok()) << member.error().message();
  EXPECT_TRUE(member->AcceptedAt.has_value());
  ASSERT_TRUE(member->User.has_value());
  EXPECT_EQ(member->User->Email, "me@corvalen.example");
  auto call = api_.LastCall();
  EXPECT_EQ(call.operation, "replyEnvironmentInvitation");
  EXPECT_EQ(call.request.method, "PUT");
  EXPECT_EQ(call.path_params["environmentName"], Seeded::kEnvironmentName);
  EXPECT_EQ(call.request.body, "{\"accepted\":true}\n");
  EXPECT_EQ(call.request.headers.Get("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(io_.OutText(), "");
}

TEST_F(InvitationsTest, TheNameGoesEscapedIntoThePathWithoutLookup) {
  auto member = manager_->Reply(ctx_, "a b/c", true);
  ASSERT_FALSE(member.ok());
  EXPECT_EQ(member.error().message(), "you have no pending invitation to environment a b/c");
  auto call = api_.LastCall();
  EXPECT_EQ(call.path_params["environmentName"], "a b/c");
  EXPECT_EQ(call.request.path, "/invitations/environments/a%20b%2Fc");
  EXPECT_EQ(api_.Calls().size(), 1u) << "no environment list";
}

TEST_F(InvitationsTest, ReplyUISaysAcceptedOrRejectedWithoutALineEnd) {
  Invite("one@corvalen.example");
  Invite("two@corvalen.example");
  ASSERT_TRUE(manager_->ReplyUI(ctx_, Seeded::kEnvironmentName, true).ok());
  EXPECT_EQ(io_.OutText(), "Invite accepted");
  io_.ClearOutput();
  auto declined = manager_->ReplyUI(ctx_, Seeded::kEnvironmentName, false);
  ASSERT_TRUE(declined.ok()) << declined.error().message();
  EXPECT_EQ(io_.OutText(), "Invite rejected");
  EXPECT_EQ(api_.LastCall().request.body, "{}\n") << "a refusal sends an empty object";
}

TEST_F(InvitationsTest, OnlyTheUnprocessableReplyIsReduced) {
  api_.Answer("replyEnvironmentInvitation",
              fake::Reply::Json(422, R"({"code":422,"message":"expired, 100%"})"));
  auto refused = manager_->ReplyUI(ctx_, "x", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "expired, 100%");
  EXPECT_EQ(io_.OutText(), "");
  api_.Answer("replyEnvironmentInvitation",
              fake::Reply::Json(403, R"({"code":403,"message":"no"})"));
  auto forbidden = manager_->Reply(ctx_, "x", true);
  ASSERT_FALSE(forbidden.ok());
  EXPECT_NE(forbidden.error().As<ops::ReplyEnvironmentInvitationForbidden>(), nullptr);
}

}  // namespace
