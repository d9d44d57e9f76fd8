// The racks group driven through its root with a fake manager: what each
// command line hands the manager, and what the framework refuses first.
#include "pkg/commands/racks/racks.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using datacenters::DatacenterHeader;

// Records each call as one line: the operation and its arguments.
class FakeManager : public datacenters::Manager {
 public:
  errors::Result<datacenters::RackList> List(const context::Context&, bool) override {
    return Unused<datacenters::RackList>();
  }
  errors::Result<std::optional<DatacenterHeader>> FindName(const context::Context&,
                                                           const std::string&) override {
    return Unused<std::optional<DatacenterHeader>>();
  }
  errors::Result<std::optional<DatacenterHeader>> FindID(const context::Context&,
                                                         const std::string&) override {
    return Unused<std::optional<DatacenterHeader>>();
  }
  errors::Result<std::optional<DatacenterHeader>> FindNameID(const context::Context&,
                                                             const std::string&) override {
    return Unused<std::optional<DatacenterHeader>>();
  }
  errors::Result<DatacenterHeader> PickUI(const context::Context&) override {
    return Unused<DatacenterHeader>();
  }
  errors::Error ListUI(const context::Context&, bool show_ids, bool metrics) override {
    return Record(fmt("list", show_ids, metrics));
  }
  errors::Result<DatacenterHeader> CreateUI(const context::Context&, const std::string& name,
                                            const std::string& provider, const std::string& region,
                                            const std::string& size) override {
    // Bars keep empty fields visible: name r1 with nothing else gives "create r1|||". A set err
    // comes back as the failed Result; otherwise the header carries only the name.
    if (auto err = Record("create " + name + "|" + provider + "|" + region + "|" + size)) {
      return err;
    }
    return DatacenterHeader{.Name = name};
  }
  errors::Error DeleteUI(const context::Context&, bool force, const std::string& name) override {
    // The space after delete is there even for an empty name, so a bare delete is recorded as
    // "delete " with a trailing blank.
    return Record(std::string("delete ") + (force ? "force " : "") + name);
  }
  errors::Error UpgradeUI(const context::Context&, const std::string& name,
                          const std::string& version) override {
    return Record("upgrade " + name + "|" + version);
  }
  errors::Error ResizeUI(const context::Context&, const std::string& name,
                         const std::string& size) override {
    return Record("resize " + name + "|" + size);
  }
  errors::Error DebugUI(const context::Context&, const std::string& id_or_name) override {
    return Record("debug " + id_or_name);
  }

  // One entry per call in order, so a test can check both what was called and how often.
  std::vector<std::string> calls;
  // Empty by default, which means success; a test sets it to make the recorded operations fail.
  errors::Error err;

 private:
  // Only switched-on options leave a word: (false, true) gives "list metrics" and (true, true)
  // gives "list ids metrics".
  static std::string fmt(const char* op, bool a, bool b) {
    return std::string(op) + (a ? " ids" : "") + (b ? " metrics" : "");
  }
  // Logs first and returns err second, so a failing operation still leaves its line in calls.
  errors::Error Record(std::string call) {
    calls.push_back(std::move(call));
    return err;
  }
  // Leaves a mark in calls as well as returning an error, so the call shows even if a command
  // swallows the error.
  template <class T>
  errors::Result<T> Unused() {
    calls.push_back("unused");
    return errors::New("not called by the commands");
  }
};

// Builds a new group for each run, so parsed flag values do not carry over from one command line
// to the next. The fake stays the caller's and has to outlive the run.
testsupport::GroupOutcome Execute(FakeManager& fake, const cli::Args& args) {
  return testsupport::RunGroup(
      rackscmd::NewRootCommand(context::Background(),
                               testsupport::Borrowed<datacenters::Manager>(fake)),
      args);
}

// An omitted argument or flag reaches the manager as an empty string, save for the version, which
// is fixed: a bare upgrade gives "upgrade |recommended". Extra words after list, or after the size
// in resize, are dropped.
TEST(RacksCommandsTest, EachLineHandsTheManagerItsArguments) {
  const struct {
    cli::Args args;
    std::string want;
  } cases[] = {
      {{"racks", "list"}, "list metrics"},
      {{"rack", "ls", "extra", "words"}, "list metrics"},
      {{"racks", "list", "--show-identifiers"}, "list ids metrics"},
      {{"racks", "create"}, "create |||"},
      {{"racks", "create", "r1", "--provider", "my-aws", "--region", "us-west-2", "--size", "m"},
       "create r1|my-aws|us-west-2|m"},
      {{"racks", "delete"}, "delete "},
      {{"racks", "delete", "r1", "-f"}, "delete force r1"},
      {{"racks", "upgrade"}, "upgrade |recommended"},
      {{"racks", "upgrade", "r1"}, "upgrade r1|recommended"},
      {{"racks", "resize", "r1"}, "resize r1|"},
      {{"racks", "resize", "r1", "s2", "ignored"}, "resize r1|s2"},
      {{"racks", "debug", "r1"}, "debug r1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new fake per row keeps calls down to this line's own.
    FakeManager fake;
    auto r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Comparing the whole vector also proves there was exactly one call.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.want});
    // The manager prints; the commands add nothing, not even the rack
    // that creation returns.
    EXPECT_EQ(r.out, "");
  }
}

// The lines break the argument count, leave --size without its value, or pass list a flag it does
// not have. Parsing must stop each of them while calls is still empty.
TEST(RacksCommandsTest, BadLinesAreRefusedBeforeTheManagerAndErrorsPassUnchanged) {
  for (const cli::Args& args :
       {cli::Args{"racks", "create", "a", "b"}, cli::Args{"racks", "resize"},
        cli::Args{"racks", "delete", "a", "b"}, cli::Args{"racks", "upgrade", "a", "b"},
        cli::Args{"racks", "debug"}, cli::Args{"racks", "debug", "a", "b"},
        cli::Args{"racks", "create", "--size"}, cli::Args{"racks", "list", "--force"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    FakeManager fake;
    EXPECT_TRUE(Execute(fake, args).err);
    EXPECT_TRUE(fake.calls.empty());
  }
  FakeManager failing;
  // The percent sign would be mangled if the message were ever used as a format string, so it has
  // to come out literally.
  failing.err = errors::New("rack 50% does not exists");
  auto r = Execute(failing, {"racks", "delete", "50%"});
  EXPECT_EQ(r.err.message(), "rack 50% does not exists");
  // rfind with position 0 tests for a prefix, so whatever follows the error line is left open.
  EXPECT_EQ(r.err_text.rfind("Error: rack 50% does not exists\n", 0), 0u) << r.err_text;
}

TEST(RacksCommandsTest, GroupHelpListsTheCommandsWithoutDebug) {
  // The name and its alias must give the same texts, without calling the manager.
  for (const char* name : {"racks", "rack"}) {
    FakeManager fake;
    auto r = Execute(fake, {name});
    EXPECT_FALSE(r.err);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_NE(r.out.find("Groups of servers to run your apps"), std::string::npos) << r.out;
    for (const char* shown :
         {"shows a list of racks you have access to", "deletes a rack", "creates a new rack",
          "upgrade a rack to the recommended runtime",
          "resize changes the size(vertical capacity, RAM + CPU) of the rack"}) {
      EXPECT_NE(r.out.find(shown), std::string::npos) << shown << "\n" << r.out;
    }
    // Debug still runs when typed, as the first test shows; it is just absent from the help.
    EXPECT_EQ(r.out.find("debug"), std::string::npos) << r.out;
  }
  FakeManager fake;
  auto create = Execute(fake, {"racks", "create", "--help"});
  for (const char* text : {"--region nyc3", "--provider <provider account name>", "--size s1",
                           "# given a provider account named my-aws:",
                           "tolv racks create rack1 --provider my-aws --region us-west-2"}) {
    EXPECT_NE(create.out.find(text), std::string::npos) << text << "\n" << create.out;
  }
  auto resize = Execute(fake, {"racks", "resize", "--help"});
  EXPECT_NE(resize.out.find("tolv rack resize koala-jes-do-nyc3"), std::string::npos);
  auto del = Execute(fake, {"racks", "delete", "--help"});
  EXPECT_NE(del.out.find("proceed without confirmation"), std::string::npos);
  EXPECT_NE(del.out.find("delete <name | id>"), std::string::npos);
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
