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

}  // namespace
