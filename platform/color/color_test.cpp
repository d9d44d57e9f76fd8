#include "platform/color/color.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorTest, CodesOnlyWhenEnabled) {
  EXPECT_EQ(color::Paint("x", {color::kItalic, color::kBrightBlue}), "\x1b[3m\x1b[94mx\x1b[0m");
  EXPECT_EQ(color::Paint("x", {color::kRed}, false), "x");
  EXPECT_EQ(color::Paint256("v1", 247), "\x1b[38;5;247mv1\x1b[0m");
  EXPECT_EQ(color::Paint256("v1", 247, false), "v1");

  io::StringWriter on_buf, off_buf;
  color::Writer on(on_buf, true), off(off_buf, false);
  for (color::Writer* w : {&on, &off}) {
    (void)w->Set({color::kYellow});
    (void)w->Write("careful\n");
    (void)w->Reset();
  }
  EXPECT_EQ(on_buf.str(), "\x1b[33mcareful\n\x1b[0m");
  EXPECT_EQ(off_buf.str(), "careful\n");
}

TEST(ColorTest, VisibleWidthLeavesOutEscapesAndControls) {
  struct Case {
    std::string_view text;
    size_t width;
  } cases[] = {
      {"", 0},
      {"plain", 5},
      {"\x1b[1;31mred\x1b[0m", 3},
      {"\x1b[38;5;247mv1\x1b[0m", 2},
      {"a\x1b[2Kb", 2},  // any CSI, not only colours
      {"\x1b[", 0},      // cut short: the rest is the sequence
      {"a\x1b", 1},
      {"\xC3\xA9t\xC3\xA9", 3},  // characters, not bytes
      {"x\xFFy", 3},             // a stray byte takes one column
      {"tab\there\r", 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color::VisibleWidth(c.text), c.width) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(color::EscapeLength("a\x1b[0mb", 1), 4u);
  EXPECT_EQ(color::EscapeLength("a\x1b[0mb", 0), 0u);
}

}  // namespace
