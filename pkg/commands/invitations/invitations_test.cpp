// The invitations group through its root with a fake manager.
#include "pkg/commands/invitations/invitations.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

// Records each reply as the name plus the decision, so accepting "team env" leaves "team
// env:accept". Reply answers with err when it is set, else with a default member.
class FakeManager : public invitations::Manager {
 public:
  errors::Result<invitations::EnvironmentMember> Reply(const context::Context&,
                                                       const std::string& name,
                                                       bool accept) override {
    calls.push_back(name + (accept ? ":accept" : ":decline"));
    if (err) return err;
    return invitations::EnvironmentMember{};
  }
  // The commands go through Reply; a call here would leave an entry that the tests' checks of
  // calls reject.
  errors::Result<invitations::EnvironmentMember> ReplyUI(const context::Context&,
                                                         const std::string&, bool) override {
    calls.push_back("ReplyUI");
    return errors::New("not called by the commands");
  }
  std::vector<std::string> calls;
  errors::Error err;
};

using Outcome = testsupport::GroupOutcome;

// Each call builds a new group, so no flag value carries over from an earlier run, while the
// caller's fake keeps its recorded calls.
Outcome Execute(FakeManager& fake, const cli::Args& args) {
  std::shared_ptr<invitations::Manager> manager = testsupport::Borrowed(fake);
  return testsupport::RunGroup(invitationscmd::NewRootCommand(context::Background(), manager),
                               args);
}

TEST(InvitationsCommandsTest, AcceptRepliesYesToTheNamedEnvironmentAndPrintsNothing) {
  // The second line uses the group's alias, the = form of the flag and a stray argument, and must
  // still lead to the same single call.
  for (const cli::Args& args :
       std::vector<cli::Args>{{"invitations", "accept", "--environment", "team env"},
                              {"invitation", "accept", "--environment=team env", "extra"}}) {
    FakeManager fake;
    Outcome r = Execute(fake, args);
    EXPECT_FALSE(r.err) << r.err.message();
    EXPECT_EQ(fake.calls, std::vector<std::string>{"team env:accept"});
    EXPECT_EQ(r.out, "");
  }
}

TEST(InvitationsCommandsTest, WithoutTheEnvironmentFlagNothingIsSent) {
  FakeManager fake;
  Outcome r = Execute(fake, {"invitations", "accept"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "required flag(s) \"environment\" not set");
  // The environment flag is registered with an empty shorthand, so -e is unknown and the line
  // fails. The fake is the one used above, so the last check covers both runs.
  Outcome s = Execute(fake, {"invitations", "accept", "-e", "x"});
  ASSERT_TRUE(s.err);
  EXPECT_TRUE(fake.calls.empty());
}

TEST(InvitationsCommandsTest, TheManagersErrorIsTheCommandsAndTheGroupShowsItsHelp) {
  FakeManager fake;
  fake.err = errors::New("you have no pending invitation to environment x");
  Outcome r = Execute(fake, {"invitations", "accept", "--environment", "x"});
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err.message(), "you have no pending invitation to environment x");
  // A new fake starts with no calls, so the last check shows that printing the help does not reach
  // the manager.
  FakeManager quiet;
  Outcome help = Execute(quiet, {"invitations"});
  EXPECT_FALSE(help.err);
  EXPECT_NE(help.out.find("invitations to collaborate"), std::string::npos);
  EXPECT_NE(help.out.find("accepts an invite"), std::string::npos);
  EXPECT_TRUE(quiet.calls.empty());
}

}  // namespace
