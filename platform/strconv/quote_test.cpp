#include "platform/strconv/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteTest, EscapesWhatCouldBreakALine) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\r\nnext\t", R"("line\r\nnext\t")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},     // valid UTF-8 stays
      {"bad\xff\xc3", R"("bad\xff\xc3")"},    // invalid bytes are escaped
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not valid UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(strconv::Quote(c.in), c.want) << c.want;
}

}  // namespace
