// The watchers group driven through its root with a fake manager: what
// each command line hands the manager, and what the framework refuses.
#include "pkg/commands/watchers/watchers.h"

#include <gtest/gtest.h>

#include "tests/support/group_run.h"

namespace {

using watchers::WatcherHeader;

// Stands in for the manager and notes each call as one string, the operation first and then its
// arguments, so a test can compare the whole sequence at once.
class FakeManager : public watchers::Manager {
 public:
  errors::Result<WatcherHeader> CreateUI(const context::Context&, const std::string& name,
                                         const std::string& link) override {
    calls.push_back("create " + name + " " + link);
    // The call is noted before the error is returned, so a failing call still shows up in calls.
    if (err) return err;
    return WatcherHeader{.Name = name};
  }
  // Noted as "list", apart from ListUI's "listUI", so a list command that called the wrong one of
  // the two would fail the test.
  errors::Result<std::vector<WatcherHeader>> List(const context::Context&) override {
    calls.push_back("list");
    return std::vector<WatcherHeader>{};
  }
  errors::Error ListUI(const context::Context&) override {
    calls.push_back("listUI");
    return err;
  }
  errors::Error DeleteUI(const context::Context&, const std::string& name) override {
    calls.push_back("delete " + name);
    return err;
  }

  std::vector<std::string> calls;
  // Unset by default, which lets the calls succeed; a test sets it to make the manager fail.
  errors::Error err;
};

// Builds a new root for each run, so flag values from one command line cannot reach the next. The
// fake stays the caller's, who reads its calls afterwards.
testsupport::GroupOutcome Execute(FakeManager& fake, const cli::Args& args) {
  return testsupport::RunGroup(
      watcherscmd::NewRootCommand(context::Background(),
                                  testsupport::Borrowed<watchers::Manager>(fake)),
      args);
}

// Covers long and short flags, the "ls" alias and the stray words that list ignores. The link
// without a colon and the empty name show that the commands pass values on without judging them.
TEST(WatchersCommandsTest, EachCommandHandsItsFlagsOver) {
  const struct {
    cli::Args args;
    const char* want;
  } cases[] = {
      {{"watchers", "add", "--name", "somebody", "--link", "mailto:somebody@example.com"},
       "create somebody mailto:somebody@example.com"},
      {{"watchers", "add", "-n", "x", "-l", "no-colon"}, "create x no-colon"},
      {{"watchers", "list"}, "listUI"},
      {{"watchers", "ls", "stray", "words"}, "listUI"},
      {{"watchers", "remove", "-n", "somebody"}, "delete somebody"},
      {{"watchers", "remove", "--name="}, "delete "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new fake for each case keeps the calls of earlier cases out of the comparison.
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_FALSE(r.err) << r.err.message();
    // Comparing the whole vector also rules out a second call to the manager.
    EXPECT_EQ(fake.calls, std::vector<std::string>{c.want});
    // The fake prints nothing, so any output here would come from the command itself.
    EXPECT_EQ(r.out, "");
  }
}

// The cases with a stray word set all the required flags, so the argument count is the only thing
// wrong. With both flags missing, the message names "link" before "name", although add marks
// "name" first.
TEST(WatchersCommandsTest, StrayArgumentsAndMissingFlagsAreRefusedBeforeTheManager) {
  const struct {
    cli::Args args;
    const char* error;
  } cases[] = {
      {{"watchers", "add", "extra", "-n", "x", "-l", "mailto:a@b"}, "accepts 0 arg(s), received 1"},
      {{"watchers", "add", "-n", "x"}, "required flag(s) \"link\" not set"},
      {{"watchers", "add"}, "required flag(s) \"link\", \"name\" not set"},
      {{"watchers", "remove", "somebody", "-n", "x"}, "accepts at most 0 arg(s), received 1"},
      {{"watchers", "remove"}, "required flag(s) \"name\" not set"},
      {{"watchers", "list", "--environment", "e"}, "unknown flag: --environment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FakeManager fake;
    testsupport::GroupOutcome r = Execute(fake, c.args);
    EXPECT_EQ(r.err.message(), c.error);
    EXPECT_TRUE(fake.calls.empty());
  }
}

TEST(WatchersCommandsTest, ManagerErrorsPassUnchanged) {
  FakeManager fake;
  fake.err = errors::New("unable to remove unknown watcher ghost");
  testsupport::GroupOutcome r = Execute(fake, {"watchers", "remove", "-n", "ghost"});
  EXPECT_EQ(r.err.message(), "unable to remove unknown watcher ghost");
  // A search from position 0 backwards can match only at the start, so this checks the first line
  // and allows more text after it.
  EXPECT_EQ(r.err_text.rfind("Error: unable to remove unknown watcher ghost\n", 0), 0u)
      << r.err_text;
}

TEST(WatchersCommandsTest, GroupPrintsItsHelpAndAddsItsChildrenInOrder) {
  FakeManager fake;
  testsupport::GroupOutcome r = Execute(fake, {"watchers"});
  EXPECT_FALSE(r.err);
  EXPECT_NE(r.out.find("Email notifications for non-members stake-holders"), std::string::npos)
      << r.out;
  for (const char* s : {"adds a new watcher to the events in the environment",
                        "shows a list of the watchers of the environment",
                        "removes a watcher so it no longer receives notifications"}) {
    EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }
  // Building the group only stores the manager and no command is run here, so a null one will do.
  auto group = watcherscmd::NewRootCommand(context::Background(), nullptr);
  std::vector<std::string> names;
  for (const auto* c : group->Commands()) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"add", "list", "remove"}));

  // Help is printed even though both required flags are missing.
  testsupport::GroupOutcome help = Execute(fake, {"watchers", "add", "--help"});
  for (const char* text :
       {"--name foo", "--link <transport:recipient>",
        "tolv watchers add --name somebody --link mailto:somebody@example.com"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
  }
  // The same fake served both runs, so this shows that neither the group's help nor that of add
  // touched the manager.
  EXPECT_TRUE(fake.calls.empty());
}

}  // namespace
