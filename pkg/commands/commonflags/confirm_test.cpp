/*
 * Feeds canned input to both confirmations and checks which answers confirm, the text of the
 * errors and the prompt as shown, with and without colour.
 */
#include "pkg/commands/commonflags/confirm.h"

#include <gtest/gtest.h>

namespace commonflags {
namespace {

TEST(ConfirmTest, OnlyYConfirms) {
  struct {
    std::string input;
    bool confirmed;
  } cases[] = {{"y\n", true}, {"Y\n", true}, {"yes\n", false}, {"n\n", false}, {"\n", false}};
  for (const auto& c : cases) {
    iostreams::TestIOStreams io(c.input);
    errors::Error err = ConfirmDestructiveAction(io, "sign-out");
    if (c.confirmed) {
      EXPECT_FALSE(err) << c.input;
    } else {
      ASSERT_TRUE(err) << c.input;
      // A refusal carries an empty message, so nothing stands after "failed" or after the colon.
      EXPECT_EQ(err.message(), "confirmation failed \n: ") << c.input;
    }
    // Needs fresh streams, as the first prompt has already read the answer.
    iostreams::TestIOStreams io2(c.input);
    EXPECT_EQ(static_cast<bool>(ConfirmCautiousAction(io2, "proceed?")), !c.confirmed) << c.input;
  }
}

// Without a terminal, empty input ends as ^D; with one, the \x03 key is read as an interrupt and
// ends as ^C.
TEST(ConfirmTest, InterruptAndEndOfInput) {
  iostreams::TestIOStreams ended("");
  EXPECT_EQ(ConfirmDestructiveAction(ended, "sign-out").message(), "confirmation failed ^D\n: ^D");

  iostreams::TestIOStreams keys("\x03");
  keys.SetTerminal(true, true, true);
  EXPECT_EQ(ConfirmCautiousAction(keys, "proceed?").message(), "confirmation failed ^C\n: ^C");
}

// The red covers " [yn]" as well, while the yellow stops before it. The answer is echoed after the
// prompt.
TEST(ConfirmTest, Labels) {
  iostreams::TestIOStreams plain("n\n");
  (void)ConfirmDestructiveAction(plain, "destroy this stack and its services");
  EXPECT_EQ(plain.OutText(),
            "Are you sure you want to destroy this stack and its services [yn] n\n");

  iostreams::TestIOStreams red("y\n");
  red.SetColor(true, false);
  EXPECT_FALSE(ConfirmDestructiveAction(red, "sign-out"));
  EXPECT_EQ(red.OutText(), "\x1b[31mAre you sure you want to sign-out [yn]\x1b[0m y\n");

  iostreams::TestIOStreams yellow("y\n");
  yellow.SetColor(true, false);
  EXPECT_FALSE(ConfirmCautiousAction(yellow, "deploy?"));
  EXPECT_EQ(yellow.OutText(), "\x1b[33mdeploy?\x1b[0m [yn] y\n");
}

}  // namespace
}  // namespace commonflags
