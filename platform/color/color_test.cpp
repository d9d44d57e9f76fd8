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
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},              // 東京: wide, two columns each
      {"\xEF\xBC\xA1\xEF\xBD\x82", 4},              // ＡＢ: fullwidth
      {"\xEA\xB0\x80", 2},                          // a Hangul syllable
      {"\xF0\x9F\x98\x80!", 3},                     // an emoji of wide presentation
      {"e\xCC\x81", 1},                             // e and a combining acute
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7", 2},  // a virama joins, taking none
      {"\xEF\xBD\xA1", 1},                          // halfwidth ideographic stop
      {"\xE3\x80\xBF", 1},                          // U+303F, just past a wide block
  };
  for (const auto& c : cases) {
    EXPECT_EQ(color::VisibleWidth(c.text), c.width) << testing::PrintToString(std::string(c.text));
  }
  EXPECT_EQ(color::EscapeLength("a\x1b[0mb", 1), 4u);
  EXPECT_EQ(color::EscapeLength("a\x1b[0mb", 0), 0u);
}

}  // namespace
