#include "msgproto/msgprotogen/wire.h"

#include <gtest/gtest.h>

namespace msgproto::msgprotogen::wire {
namespace {

TEST(Quote, EscapesAsTheTextFormatDoes) {
  struct Case {
    std::string in, want;
  };
  Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b'c\\d", R"("a\"b\'c\\d")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x7f", 3), R"("\000\001\177")"},
      {"h\xc3\xa9", R"("h\303\251")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(ValidUtf8, RefusesMalformedSequences) {
  struct Case {
    std::string in;
    bool ok;
  };
  Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},              // cut short
      {"\xc3\x28", false},          // bad continuation
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
      {"\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.ok) << testing::PrintToString(c.in);
}

}  // namespace
}  // namespace msgproto::msgprotogen::wire
