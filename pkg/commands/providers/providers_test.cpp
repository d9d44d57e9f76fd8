// The providers group driven through its root with a fake manager: what
// each command line hands the manager, and what reaches the user.
#include "pkg/commands/providers/providers.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using providers::Accounts;
using providers::ProviderAccountHeader;

// Records the calls the commands make; answers with err when set.
class FakeManager : public providers::Manager {
 public:
  // The arguments of one CreateUI call, in that method's order. The defaulted equality compares
  // every field, so a test can match a whole call at once.
  struct CreateCall {
    std::string name, token, access_key_id, secret_access_key, vendor;
    bool unmasked;
    bool operator==(const CreateCall&) const = default;
  };

  // Operations that the commands should not call answer through Unused, which counts the call and
  // returns an error, so a stray call cannot pass for a success.
  errors::Result<Accounts> List(const context::Context&) override { return Unused<Accounts>(); }
  errors::Result<ProviderAccountHeader> Create(const context::Context&, const std::string&,
                                               const std::string&, const std::string&,
                                               const std::string&, const std::string&) override {
    return Unused<ProviderAccountHeader>();
  }
  // Records the call before looking at err, so the arguments of a failing create can be seen too.
  errors::Result<ProviderAccountHeader> CreateUI(const context::Context&, const std::string& name,
                                                 const std::string& token,
                                                 const std::string& access_key_id,
                                                 const std::string& secret_access_key,
                                                 const std::string& vendor,
                                                 bool unmasked) override {
    // The values fill CreateCall by position, so they must follow its field order; two swapped
    // strings would still compile.
    creates.push_back({name, token, access_key_id, secret_access_key, vendor, unmasked});
    if (err) return err;
    return ProviderAccountHeader{.ID = "id-1", .Name = name, .Vendor = vendor};
  }
  // Returns err as it stands: an empty error already means success, so no branch is needed.
  errors::Error ListUI(const context::Context&, bool show_identifiers) override {
    lists.push_back(show_identifiers);
    return err;
  }
  errors::Result<ProviderAccountHeader> PickUI(const context::Context&) override {
    return Unused<ProviderAccountHeader>();
  }
  errors::Result<std::optional<ProviderAccountHeader>> FindName(const context::Context&,
                                                                const std::string&) override {
    return Unused<std::optional<ProviderAccountHeader>>();
  }
  errors::Result<std::optional<ProviderAccountHeader>> FindID(const context::Context&,
                                                              const std::string&) override {
    return Unused<std::optional<ProviderAccountHeader>>();
  }
  errors::Result<ProviderAccountHeader> RequireName(const context::Context&,
                                                    const std::string&) override {
    return Unused<ProviderAccountHeader>();
  }
  errors::Result<providers::ProviderAccountRegionDescriptions> ListRegions(
      const context::Context&, const std::string&) override {
    return Unused<providers::ProviderAccountRegionDescriptions>();
  }
  errors::Result<providers::ProviderAccountSizeDescriptions> ListSizes(
      const context::Context&, const ProviderAccountHeader&, const std::string&) override {
    return Unused<providers::ProviderAccountSizeDescriptions>();
  }
  errors::Result<providers::ProviderAccountRegionDescription> PickRegionUI(
      const context::Context&, const std::string&) override {
    return Unused<providers::ProviderAccountRegionDescription>();
  }
  errors::Result<providers::ProviderAccountSizeDescription> PickSizeUI(
      const context::Context&, const ProviderAccountHeader&, const std::string&) override {
    return Unused<providers::ProviderAccountSizeDescription>();
  }

  // One entry for each CreateUI call, in call order, so the size is also the number of calls.
  std::vector<CreateCall> creates;
  // The show_identifiers value of each ListUI call.
  std::vector<bool> lists;
  // Empty by default, which makes CreateUI and ListUI succeed; a test that wants a failure sets it
  // before the run.
  errors::Error err;
  int unused_calls = 0;

 private:
  // T appears only in the return type, so it cannot be deduced and each caller names it. The one
  // error converts to a failed Result of whichever type that is.
  template <class T>
  errors::Result<T> Unused() {
    ++unused_calls;
    return errors::New("not called by the commands");
  }
};

using Outcome = testsupport::GroupOutcome;

// Builds the whole group for each run, so the option records start from their defaults. The fake
// is only lent: it must outlive the run, and it keeps its records from one run to the next.
Outcome Execute(FakeManager& fake, const cli::Args& args) {
  std::shared_ptr<providers::Manager> manager = testsupport::Borrowed(fake);
  return testsupport::RunGroup(providerscmd::NewRootCommand(context::Background(), manager), args);
}

TEST(ProvidersCommandsTest, CreateHandsEveryFlagAndTheNameOverUnchanged) {
  using Call = FakeManager::CreateCall;
  // Each case pairs a command line with the call it must cause, in CreateCall's field order. In
  // the second, " tok " keeps its spaces and "do" lands in the fifth place, the vendor. The third
  // goes through the alias prv without a name, so its first field is empty, as are those of the
  // flags it leaves out.
  const struct {
    cli::Args args;
    Call want;
  } cases[] = {
      {{"providers", "create"}, {"", "", "", "", "", false}},
      {{"providers", "create", "mine", "--vendor", "do", "--token", " tok "},
       {"mine", " tok ", "", "", "do", false}},
      {{"prv", "create", "--vendor=aws", "--access-key-id", "AK", "--secret-access-key", "SK",
        "--unmasked"},
       {"", "", "AK", "SK", "aws", true}},
      // Flags are not checked against the vendor: the manager decides.
      {{"provider", "create", "x", "--vendor", "DO", "--access-key-id", "AK", "--token", "t"},
       {"x", "t", "AK", "", "DO", false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    Outcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // An ASSERT, because the next check reads creates[0] and needs an entry there; it also catches
    // a command that calls the manager twice.
    ASSERT_EQ(fake.creates.size(), 1u);
    EXPECT_TRUE(fake.creates[0] == c.want);
    // The manager prints; the command adds nothing of its own.
    EXPECT_EQ(r.out, "");
    // Error text is captured apart from normal output, so both have to be empty.
    EXPECT_EQ(r.err_text, "");
    // Shows that create went straight to CreateUI, without a lookup or a listing through the
    // manager first.
    EXPECT_EQ(fake.unused_calls, 0);
  }
}

// Unlike create, which takes at most one argument, list accepts extra words and must give the same
// call with or without them.
TEST(ProvidersCommandsTest, ListPassesTheIdentifierSwitchAndIgnoresArguments) {
  const struct {
    cli::Args args;
    bool want;
  } cases[] = {
      {{"providers", "list"}, false},
      {{"providers", "ls", "extra", "words"}, false},
      {{"prv", "list", "--show-identifiers"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    Outcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // The braces make a vector of one element, so this checks the value and also that ListUI ran
    // exactly once.
    EXPECT_EQ(fake.lists, std::vector<bool>{c.want});
  }
}

TEST(ProvidersCommandsTest, ManagerErrorsPassUnchangedAndBadLinesCallNothing) {
  // The vendor error is made up by the fake; the test is that its text comes back with nothing
  // added, and is printed after "Error: ".
  FakeManager failing;
  failing.err = errors::New("vendor 'DO' is not valid");
  Outcome r = Execute(failing, {"providers", "create", "--vendor", "DO"});
  EXPECT_EQ(r.err.message(), "vendor 'DO' is not valid");
  // Position 0 makes this a prefix test: the printed text must begin with the whole error line,
  // and anything may follow.
  EXPECT_EQ(r.err_text.rfind("Error: vendor 'DO' is not valid\n", 0), 0u) << r.err_text;

  // Four lines that fail before a callback runs: a second name, a flag without its value, an
  // unknown flag, and -t, which is unknown because --token is registered without a shorthand.
  for (const cli::Args& args :
       {cli::Args{"providers", "create", "a", "b"}, cli::Args{"providers", "create", "--token"},
        cli::Args{"providers", "list", "--nosuch"}, cli::Args{"providers", "create", "-t", "x"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    FakeManager fake;
    Outcome bad = Execute(fake, args);
    EXPECT_TRUE(bad.err);
    EXPECT_TRUE(fake.creates.empty());
    EXPECT_TRUE(fake.lists.empty());
  }
}

TEST(ProvidersCommandsTest, GroupPrintsItsHelpWithTheChildrenInOrder) {
  FakeManager fake;
  Outcome r = Execute(fake, {"providers"});
  EXPECT_FALSE(r.err);
  EXPECT_NE(r.out.find("Provider account hold the credentials so Corvalen can provision the "
                       "infrastructure to deploy your apps"),
            std::string::npos)
      << r.out;
  // The offsets of the two descriptions in the help text stand for the order of the children.
  const size_t create = r.out.find("creates a new provider");
  const size_t list = r.out.find("shows a list of providers you have access to");
  // npos is the largest size_t, so a missing list description would let the comparison below pass;
  // both are checked first.
  ASSERT_NE(create, std::string::npos) << r.out;
  ASSERT_NE(list, std::string::npos) << r.out;
  EXPECT_LT(create, list);

  // With --help the create callback does not run, so creates stays empty although this fake served
  // both runs.
  Outcome help = Execute(fake, {"providers", "create", "--help"});
  // The last two texts come from the command's example, the others from the usage strings of its
  // flags.
  for (const char* usage : {"--vendor <aws>", "--token <DigitalOcean API token>",
                            "--access-key-id <AWS IAM Access Key ID>",
                            "--secret-access-key <AWS IAM Secret Access Key>",
                            "allows entry of the credential secrets without any terminal mask",
                            "--vendor do", "--vendor aws"}) {
    EXPECT_NE(help.out.find(usage), std::string::npos) << usage << "\n" << help.out;
  }
  EXPECT_TRUE(fake.creates.empty());
}

}  // namespace
