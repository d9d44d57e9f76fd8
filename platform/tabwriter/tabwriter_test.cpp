#include "platform/tabwriter/tabwriter.h"

#include <gtest/gtest.h>

namespace {

TEST(TabwriterTest, Alignment) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"no tabs\n", "no tabs\n"},
      {"a\tb\nccc\td\n", "a    b\nccc  d\n"},
      // The text after the last tab is not a column.
      {"a\tlong tail\nbb\tx\n", "a   long tail\nbb  x\n"},
      // A line without the column ends the block.
      {"a\tb\nbreak\nxxxx\ty\n", "a  b\nbreak\nxxxx  y\n"},
      // Nested columns: the second column is aligned only where both lines have it.
      {"a\tb\tc\naa\tbb\n", "a   b  c\naa  bb\n"},
      {"a\tb\tc\naa\tbb\tcc\n", "a   b   c\naa  bb  cc\n"},
      // Empty cells still take the column's width.
      {"\tx\nname\ty\n", "      x\nname  y\n"},
      // Width counts characters, not bytes.
      {"vicu\xc3\xb1"
       "a\tx\nox\ty\n",
       "vicu\xc3\xb1"
       "a  x\nox      y\n"},
      // Text without a final line end keeps it that way.
      {"a\tb\ncc\td", "a   b\ncc  d"},
  };
  for (const auto& c : cases) EXPECT_EQ(tabwriter::Align(c.in), c.out) << c.in;
}

TEST(TabwriterTest, WriterHoldsTextUntilFlush) {
  io::StringWriter out;
  tabwriter::Writer w(out);
  ASSERT_FALSE(w.Write("NAME\tSTATUS\n"));
  ASSERT_FALSE(w.Write("web\t"));
  EXPECT_EQ(out.str(), "");
  ASSERT_FALSE(w.Write("running\n"));
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out.str(), "NAME  STATUS\nweb   running\n");
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out.str(), "NAME  STATUS\nweb   running\n");
}

}  // namespace
