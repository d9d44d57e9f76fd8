/*
 * Checks the formula flags through a real parse. Choice builds a root with a create child, runs it
 * and hands back what ParseType returned inside the handler. The tests cover both spellings of
 * each flag, explicit false, two flags at once and the help text.
 */
#include "pkg/commands/stacks/formula_args.h"

#include <gtest/gtest.h>

namespace {

// The choice of one command line.
errors::Result<stacks::Formula> Choice(const cli::Args& flags, std::string* help = nullptr) {
  // Declared before root, so the command whose flags point into it is destroyed first.
  stackscmd::FormulaArgs formula;
  // Stays an error unless the handler runs, so a parse that stops early cannot pass as a choice.
  errors::Result<stacks::Formula> got = errors::New("not run");
  auto root = std::make_unique<cli::Command>("tolv");
  auto& cmd = root->AddCommand(std::make_unique<cli::Command>("create"));
  cmd.SetArgs(cli::AnyArgs()).SetRun([&](cli::Command&, const cli::Args&) {
    got = formula.ParseType();
    return errors::Error();
  });
  formula.PrepareTypeCommand(cmd, "creates the stack with %s formula");
  cli::Args args = {"create"};
  args.insert(args.end(), flags.begin(), flags.end());
  iostreams::TestIOStreams ios;
  // A clash of flags does not fail the run itself: the handler stores the error in got and returns
  // none.
  EXPECT_FALSE(root->Execute(ios, args));
  if (help) {
    iostreams::TestIOStreams h;
    (void)root->Execute(h, {"create", "--help"});
    *help = h.OutText();
  }
  return got;
}

TEST(FormulaArgsTest, OneFlagChoosesExplicitFalseChoosesNothing) {
  const struct {
    cli::Args flags;
    // -1 is the number of the undefined formula, 0 that of dockerfile and 1 that of buildpack.
    int32_t want;
  } cases[] = {
      {{}, -1},
      {{"--dockerfile"}, 0},
      {{"-d"}, 0},
      {{"--buildpack"}, 1},
      {{"-b"}, 1},
      {{"--buildpack=false", "--dockerfile"}, 0},
      {{"--buildpack=false", "--dockerfile=false"}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    auto got = Choice(c.flags);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->Int32(), c.want);
  }
}

TEST(FormulaArgsTest, TwoFlagsNameEachOtherAndTheHelpNamesTheFormula) {
  std::string help;
  auto both = Choice({"-d", "-b"}, &help);
  ASSERT_FALSE(both.ok());
  // Which comes first follows the table, whose order nobody relies on.
  EXPECT_TRUE(both.error().message() == "--buildpack can not be used with --dockerfile" ||
              both.error().message() == "--dockerfile can not be used with --buildpack")
      << both.error().message();
  EXPECT_NE(help.find("-d, --dockerfile"), std::string::npos) << help;
  EXPECT_NE(help.find("creates the stack with dockerfile formula"), std::string::npos) << help;
  EXPECT_NE(help.find("-b, --buildpack"), std::string::npos) << help;
  EXPECT_NE(help.find("creates the stack with buildpack formula"), std::string::npos) << help;
}

}  // namespace
