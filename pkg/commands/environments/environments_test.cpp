// The environments group driven through its root with a fake manager: what
// each command line hands the manager, and what the framework refuses
// before any handler runs.
#include "pkg/commands/environments/environments.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using environments::EnvironmentHeader;
using environments::EnvironmentMember;
using environments::Found;

// Records each call as one line: the operation and its arguments.
class FakeManager : public environments::Manager {
 public:
  // The commands work through the UI operations, so this and the other lookups go to Unused, which
  // logs a line no wanted list contains.
  errors::Result<std::vector<EnvironmentHeader>> List(const context::Context&) override {
    return Unused<std::vector<EnvironmentHeader>>("List");
  }
  errors::Result<Found> FindName(const context::Context&, const std::string&) override {
    return Unused<Found>("FindName");
  }
  errors::Result<Found> FindID(const context::Context&, const std::string&) override {
    return Unused<Found>("FindID");
  }
  errors::Result<Found> FindNameID(const context::Context&, const std::string&) override {
    return Unused<Found>("FindNameID");
  }
  errors::Result<Found> FindNameIDCurrent(const context::Context&, const std::string&) override {
    return Unused<Found>("FindNameIDCurrent");
  }
  errors::Result<Found> GetCurrent(const context::Context&) override {
    return Unused<Found>("GetCurrent");
  }
  errors::Result<EnvironmentHeader> RequireNameIDUI(const context::Context&,
                                                    const std::string&) override {
    return Unused<EnvironmentHeader>("RequireNameIDUI");
  }
  errors::Result<EnvironmentHeader> RequireCurrentUI(const context::Context&) override {
    return Unused<EnvironmentHeader>("RequireCurrentUI");
  }
  errors::Result<EnvironmentHeader> FindNameIDOrRequireCurrentUI(const context::Context&,
                                                                 const std::string&) override {
    return Unused<EnvironmentHeader>("FindNameIDOrRequireCurrentUI");
  }
  errors::Result<EnvironmentHeader> SwitchUI(const context::Context&,
                                             const std::string& name) override {
    return Header("SwitchUI(" + name + ")");
  }
  errors::Result<EnvironmentHeader> PickUI(const context::Context&) override {
    return Unused<EnvironmentHeader>("PickUI");
  }
  errors::Error ListUI(const context::Context&) override { return Record("ListUI()"); }
  errors::Result<EnvironmentHeader> CreateUI(const context::Context&, const std::string& name,
                                             const std::string& rack) override {
    return Header("CreateUI(" + name + "," + rack + ")");
  }
  // Shared by update and rename; Opt keeps an absent value apart from an empty one, the difference
  // that tells the two commands' calls apart.
  errors::Result<EnvironmentHeader> UpdateUI(const context::Context&, const std::string& name,
                                             const std::optional<std::string>& rack,
                                             const std::optional<std::string>& new_name) override {
    return Header("UpdateUI(" + name + "," + Opt(rack) + "," + Opt(new_name) + ")");
  }
  // The flag is logged as a word: "delete demo -f" gives DeleteUI(force,demo), and a bare delete
  // gives DeleteUI(ask,).
  errors::Error DeleteUI(const context::Context&, bool force, const std::string& name) override {
    return Record(std::string("DeleteUI(") + (force ? "force" : "ask") + "," + name + ")");
  }
  errors::Error InfoUI(const context::Context&, const std::string& name) override {
    return Record("InfoUI(" + name + ")");
  }
  errors::Result<std::vector<EnvironmentMember>> ListMembers(const context::Context&,
                                                             const std::string&) override {
    return Unused<std::vector<EnvironmentMember>>("ListMembers");
  }
  errors::Error ListMembersUI(const context::Context&, const std::string& name) override {
    return Record("ListMembersUI(" + name + ")");
  }
  errors::Result<EnvironmentMember> Invite(const context::Context&, const std::string&,
                                           const std::string&) override {
    return Unused<EnvironmentMember>("Invite");
  }
  errors::Result<EnvironmentMember> InviteUI(const context::Context&, const std::string& name,
                                             const std::string& email) override {
    if (auto e = Record("InviteUI(" + name + "," + email + ")")) return e;
    return EnvironmentMember{};
  }

  std::vector<std::string> calls;
  // Holds no error by default; once set, every operation that goes through Record returns it.
  errors::Error err;

 private:
  // Quotes a value that is present and writes none for an absent one: an optional holding ""
  // prints as two quotes, nullopt as none.
  static std::string Opt(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : "none";
  }
  // Logs before it returns err, so a failing operation still leaves its line in calls.
  errors::Error Record(std::string call) {
    calls.push_back(std::move(call));
    return err;
  }
  // For operations that yield an environment: err wins if set, otherwise a fixed header stands for
  // success. The commands discard the header, so its values do not affect the outcome.
  errors::Result<EnvironmentHeader> Header(std::string call) {
    if (auto e = Record(std::move(call))) return e;
    return EnvironmentHeader{.DatacenterName = "r", .ID = "id", .Name = "n"};
  }
  // Both logs and fails, so a command that strays to one of these operations is caught by the
  // comparison of calls and by the unexpected error.
  template <class T>
  errors::Result<T> Unused(const std::string& name) {
    calls.push_back("unused " + name);
    return errors::New("not called by the commands");
  }
};

using Outcome = testsupport::GroupOutcome;

// Each run gets a freshly built tree, so no flag value survives from an earlier line. Only the
// fake carries state from run to run, and it must outlive the run.
Outcome Execute(FakeManager& fake, const cli::Args& args) {
  std::shared_ptr<environments::Manager> manager = testsupport::Borrowed(fake);
  return testsupport::RunGroup(environmentscmd::NewRootCommand(context::Background(), manager),
                               args);
}

// In the wanted texts arguments are joined by commas, so CreateUI(,a,b) is an empty name and the
// rack "a,b", not three arguments. The two empty flag values differ: update --rack "" gives none,
// while rename --name "" gives a present empty name.
TEST(EnvironmentsCommandsTest, EachLineCallsOneOperationWithItsTexts) {
  const struct {
    cli::Args args;
    std::string call;
  } cases[] = {
      {{"environments", "list"}, "ListUI()"},
      {{"env", "ls", "ignored", "words"}, "ListUI()"},
      {{"environment", "create"}, "CreateUI(,)"},
      {{"env", "create", "mine", "--rack", "r1"}, "CreateUI(mine,r1)"},
      {{"env", "create", "--rack=a,b"}, "CreateUI(,a,b)"},
      {{"env", "switch"}, "SwitchUI()"},
      {{"env", "switch", "nosuch"}, "SwitchUI(nosuch)"},
      {{"env", "info"}, "InfoUI()"},
      {{"env", "info", "id-1"}, "InfoUI(id-1)"},
      {{"env", "update"}, "UpdateUI(,none,none)"},
      {{"env", "update", "demo", "-r", "a,b"}, "UpdateUI(demo,\"a,b\",none)"},
      {{"env", "update", "--rack", ""}, "UpdateUI(,none,none)"},
      {{"env", "delete"}, "DeleteUI(ask,)"},
      {{"env", "delete", "demo", "-f"}, "DeleteUI(force,demo)"},
      {{"env", "delete", "--force", "x"}, "DeleteUI(force,x)"},
      {{"env", "rename", "demo", "-n", "new"}, "UpdateUI(demo,none,\"new\")"},
      {{"env", "rename", "--name", ""}, "UpdateUI(,none,\"\")"},
      {{"env", "members", "list"}, "ListMembersUI()"},
      {{"env", "member", "ls", "-e", "demo"}, "ListMembersUI(demo)"},
      {{"env", "members", "list", "--environment", "x", "extra"}, "ListMembersUI(x)"},
      {{"env", "members", "invite", "--email", "a@b.c"}, "InviteUI(,a@b.c)"},
      {{"env", "members", "invite", "-e", "demo", "--email", "a@b.c"}, "InviteUI(demo,a@b.c)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    Outcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Equality with a one-element list also proves that nothing else was called, such as a lookup
    // before the operation.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err_text, "");
  }
}

// Each line breaks one rule only, so the message names that rule: rename a b carries -n to satisfy
// the required flag, while rename demo has a legal argument count but lacks the flag. -r is
// unknown to create, which registers --rack without a short form.
TEST(EnvironmentsCommandsTest, TheFrameworkRefusesBadLinesBeforeAnyCall) {
  const struct {
    cli::Args args;
    std::string error;
  } cases[] = {
      {{"env", "create", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "switch", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "info", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "update", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "delete", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "rename", "a", "b", "-n", "x"}, "accepts at most 1 arg(s), received 2"},
      {{"env", "rename", "demo"}, "required flag(s) \"name\" not set"},
      {{"env", "members", "invite"}, "required flag(s) \"email\" not set"},
      {{"env", "create", "-r", "x"}, "unknown shorthand flag: 'r' in -r"},
      {{"env", "list", "--rack", "x"}, "unknown flag: --rack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    Outcome r = Execute(fake, c.args);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
}

// Covers both ways an error comes back: delete and members list return the manager's error
// directly, while switch and invite take it out of a result through ErrorOf.
TEST(EnvironmentsCommandsTest, ManagerErrorsPassUnchanged) {
  FakeManager fake;
  fake.err = errors::New("environment x not found");
  // The invite line gives an email because without one the required-flag check would refuse it
  // with a different message.
  for (const cli::Args& args : std::vector<cli::Args>{{"env", "switch", "x"},
                                                      {"env", "delete", "x"},
                                                      {"env", "members", "list", "-e", "x"},
                                                      {"env", "members", "invite", "--email=a"}}) {
    Outcome r = Execute(fake, args);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err.message(), "environment x not found");
  }
}

// A group named without a subcommand runs its own handler, which prints help and succeeds.
TEST(EnvironmentsCommandsTest, GroupsAloneShowTheirHelp) {
  FakeManager fake;
  Outcome env = Execute(fake, {"env"});
  EXPECT_FALSE(env.err);
  EXPECT_NE(env.out.find("Network-isolated group of stacks and services"), std::string::npos);
  for (const char* sub :
       {"list", "create", "switch", "info", "update", "delete", "rename", "members"}) {
    // The two spaces before and the one after make the name match as a separate entry in the help,
    // not as a part of a longer word.
    EXPECT_NE(env.out.find(std::string("  ") + sub + " "), std::string::npos) << sub << env.out;
  }
  Outcome members = Execute(fake, {"env", "members"});
  EXPECT_FALSE(members.err);
  EXPECT_NE(members.out.find("Members and Collaborators of an environment"), std::string::npos);
  EXPECT_NE(members.out.find("invites another user to collaborate in the environment"),
            std::string::npos)
      << members.out;
  EXPECT_TRUE(fake.calls.empty());
}

// Inspects the built tree instead of running a line, so it can check usage texts and short forms
// that the recorded calls do not show.
TEST(EnvironmentsCommandsTest, TheFlagsAreRegisteredAsTheUsageSays) {
  FakeManager fake;
  // The empty deleter keeps the shared pointer from deleting fake, which is a local variable.
  std::shared_ptr<environments::Manager> manager(&fake, [](environments::Manager*) {});
  auto group = environmentscmd::NewRootCommand(context::Background(), manager);
  // Walks down from the group one name at a time, so {"members", "list"} reaches the list inside
  // members rather than the top-level one. Only main names match, not aliases such as ls.
  auto find = [&](std::initializer_list<std::string_view> path) {
    cli::Command* c = group.get();
    for (auto name : path) {
      cli::Command* next = nullptr;
      for (auto* child : c->Commands()) {
        if (child->Name() == name) next = child;
      }
      EXPECT_NE(next, nullptr) << name;
      if (!next) return group.get();
      c = next;
    }
    return c;
  };
  auto* env_flag = find({"members", "list"})->Flags().Lookup("environment");
  ASSERT_NE(env_flag, nullptr);
  EXPECT_EQ(env_flag->shorthand, "e");
  EXPECT_EQ(env_flag->usage, "environment id or name, otherwise current used from corvalen.json");
  EXPECT_EQ(find({"create"})->Flags().Lookup("rack")->usage, "--rack <rack name>");
  EXPECT_EQ(find({"update"})->Flags().Lookup("rack")->usage, "comma-separated list of racks");
  EXPECT_EQ(find({"delete"})->Flags().Lookup("force")->usage, "proceed without confirmation");
  EXPECT_EQ(find({"rename"})->Flags().Lookup("name")->usage, "the new name of the environment");
  EXPECT_TRUE(find({"members", "invite"})->Flags().Lookup("email")->usage.starts_with("--email "));
  EXPECT_EQ(find({"members", "invite"})->Flags().Lookup("email")->shorthand, "");

  cli::FlagSet flags;
  std::string value = "was";
  environmentscmd::EnvironmentFlag(&value, flags);
  // Registering writes the empty default into the bound string at once, so the earlier "was" is
  // gone before anything is parsed.
  EXPECT_EQ(value, "");
  ASSERT_NE(flags.LookupShort("e"), nullptr);
  // Set returns an error that reads as false on success; the next line shows that it wrote through
  // to the caller's string.
  EXPECT_FALSE(flags.Lookup("environment")->value->Set("demo"));
  EXPECT_EQ(value, "demo");
}

}  // namespace
