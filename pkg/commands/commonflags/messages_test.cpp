/*
 * Runs the message helpers against test streams and compares the bytes left on standard error.
 * SetColor takes standard output first and standard error second, and only the second may change
 * how these messages look. The last test covers the --force flag by parsing -f into a bool.
 */
#include "pkg/commands/commonflags/messages.h"

#include <gtest/gtest.h>

#include "pkg/commands/commonflags/force.h"

namespace {

TEST(MessagesTest, PlainWithoutColour) {
  iostreams::TestIOStreams ios;
  ios.SetColor(true, false);  // colour on standard output must not matter
  commonflags::InformationQuote(ios, "extracting {}", "x");
  // The braces and percent sign come in as an argument, so they stay literal; used as the format
  // they would be parsed.
  commonflags::UnfortunateMessage(ios, "{}", "100% {} sure");
  EXPECT_EQ(ios.ErrText(), "extracting x\n100% {} sure\n");
  EXPECT_EQ(ios.OutText(), "");
}

TEST(MessagesTest, CodesWhenStandardErrorTakesColour) {
  iostreams::TestIOStreams ios;
  ios.SetColor(false, true);
  commonflags::InformationQuote(ios, "note {}", 1);
  commonflags::UnfortunateMessage(ios, "careful");
  EXPECT_EQ(ios.ErrText(),
            "\x1b[3m\x1b[94mnote 1\n\x1b[0m"
            "\x1b[33mcareful\n\x1b[0m");
}

TEST(MessagesTest, OutsideTextIsEscapedAndTheColoursStay) {
  iostreams::TestIOStreams ios;
  ios.SetColor(false, true);
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // and the 31 would become part of it.
  const std::string hostile =
      "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
      "31m\rcaf\xc3\xa9\tok";
  commonflags::UnfortunateMessage(ios, "Error reading {}: {}", hostile, "gone\x7f");
  commonflags::InformationQuote(ios, "note {}", hostile);
  const std::string shown = R"(\x1b]0;owned\x07\x1b[2J\u009b31m\x0dcaf)"
                            "\xc3\xa9\tok";
  EXPECT_EQ(ios.ErrText(), "\x1b[33mError reading " + shown + ": gone\\x7f\n\x1b[0m" +
                               "\x1b[3m\x1b[94mnote " + shown + "\n\x1b[0m");
}

TEST(MessagesTest, ColoredStderrEndsWithReset) {
  for (bool on : {false, true}) {
    iostreams::TestIOStreams ios;
    ios.SetColor(false, on);
    commonflags::ColoredStderr(ios, [](color::Writer& w) {
      (void)w.Set({color::kRed});
      (void)w.Write("red");
    });
    EXPECT_EQ(ios.ErrText(), on ? "\x1b[31mred\x1b[0m" : "red");
  }
}

TEST(ForceFlagTest, Registers) {
  cli::FlagSet set;
  // Starts true so that the check below proves registration itself stores the default.
  bool force = true;
  commonflags::ForceConfirmationFlag(&force, set);
  EXPECT_FALSE(force);
  cli::Flag* f = set.Lookup("force");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->shorthand, "f");
  EXPECT_EQ(f->usage, "proceed without confirmation");
  ASSERT_TRUE(cli::ParseFlags(set.All(), {"-f"}).ok());
  EXPECT_TRUE(force);
}

}  // namespace
