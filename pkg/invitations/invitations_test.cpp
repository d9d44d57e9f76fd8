// The invitations manager against the local platform's state over loopback.
#include <gtest/gtest.h>

#include "ostrel/client/operations/client.h"
#include "pkg/invitations/invitations_impl.h"
#include "tests/support/manager_session.h"

namespace {

namespace ops = ostrel::client::operations;
using fake::Seeded;

// gtest builds a new fixture for each test, so the session, its recorded calls and its output
// start anew and the tests need no order among themselves.
class InvitationsTest : public ::testing::Test {
 protected:
  // Every reply a test scripted was asked for.
  void TearDown() override { EXPECT_EQ(s_.api.Verify(), std::vector<std::string>{}); }
  InvitationsTest()
      : manager_(std::make_unique<invitations::Invitations>(*s_.io, s_.SignedInApi())) {}

  // An invitation to the seeded environment, as its owner sends one.
  void Invite(const std::string& email) {
    auto svc = s_.Clients()();
    ops::InviteEnvironmentMemberParams p;
    p.Context = context::Background();
    p.EnvironmentID = Seeded::kEnvironmentID;
    p.Invite = ostrel::models::EnvironmentInvite{.Email = email};
    auto r = svc.Operations->InviteEnvironmentMember(
        &p, ostrel::client::runtime::BearerToken(testsupport::Session::kToken));
    ASSERT_TRUE(r.ok()) << r.error().message();
    // Drops the setup request from the record, so that what a test finds there comes from the
    // manager alone.
    api_.ClearCalls();
  }

  const context::Context ctx_ = context::Background();
  // Stands before the references and the manager because members are initialised in declaration
  // order and all three are bound to the session; destroyed in reverse, the manager goes before
  // the streams it refers to.
  testsupport::Session s_;
  fake::APIServer& api_ = s_.api;
  iostreams::TestIOStreams& io_ = *s_.io;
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
  EXPECT_EQ(call.request.headers.Get("Authorization"),
            std::string("Bearer ") + testsupport::Session::kToken);
  // Reply is silent on success; the message belongs to ReplyUI.
  EXPECT_EQ(io_.OutText(), "");
}

TEST_F(InvitationsTest, TheNameGoesEscapedIntoThePathWithoutLookup) {
  // No invitation was set up, so the reply fails, yet the request is still recorded. In its path
  // the space becomes %20 and the slash %2F, which keeps the name one segment; the decoded
  // parameter gives it back whole.
  auto member = manager_->Reply(ctx_, "a b/c", true);
  ASSERT_FALSE(member.ok());
  EXPECT_EQ(member.error().message(), "you have no pending invitation to environment a b/c");
  auto call = api_.LastCall();
  EXPECT_EQ(call.path_params["environmentName"], "a b/c");
  EXPECT_EQ(call.request.path, "/invitations/environments/a%20b%2Fc");
  EXPECT_EQ(api_.Calls().size(), 1u) << "no environment list";
}

TEST_F(InvitationsTest, AnEmptyNameIsRefusedBeforeAnyRequest) {
  // The name is checked before accept is used, so both answers must fail alike, with no call and
  // no output.
  for (bool accept : {true, false}) {
    auto member = manager_->ReplyUI(ctx_, "", accept);
    ASSERT_FALSE(member.ok());
    EXPECT_EQ(member.error().message(), "an environment name is required");
  }
  EXPECT_TRUE(api_.Calls().empty());
  EXPECT_EQ(io_.OutText(), "");
}

TEST_F(InvitationsTest, ReplyUISaysAcceptedOrRejectedWithoutALineEnd) {
  Invite("one@corvalen.example");
  Invite("two@corvalen.example");
  ASSERT_TRUE(manager_->ReplyUI(ctx_, Seeded::kEnvironmentName, true).ok());
  EXPECT_EQ(io_.OutText(), "Invite accepted");
  // Without this the second check would read both texts run together, as "Invite acceptedInvite
  // rejected".
  io_.ClearOutput();
  auto declined = manager_->ReplyUI(ctx_, Seeded::kEnvironmentName, false);
  ASSERT_TRUE(declined.ok()) << declined.error().message();
  EXPECT_EQ(io_.OutText(), "Invite rejected");
  EXPECT_EQ(api_.LastCall().request.body, "{}\n") << "a refusal sends an empty object";
}

TEST_F(InvitationsTest, OnlyTheUnprocessableReplyIsReduced) {
  // The percent sign must come through as sent. The name needs no invitation here, since the
  // answer is scripted.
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
  // The 403 keeps its typed error instead of being cut down to the message, so a caller can tell
  // it from a 422.
  EXPECT_NE(forbidden.error().As<ops::ReplyEnvironmentInvitationForbidden>(), nullptr);
}

}  // namespace
