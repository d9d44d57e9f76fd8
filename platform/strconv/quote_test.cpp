#include "platform/strconv/quote.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteTest, EscapesWhatCouldBreakALine) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"a\"b\\c'", R"("a\"b\\c'")"},
      {"line\r\nnext\t", R"("line\r\nnext\t")"},
      {"\a\b\f\v", R"("\a\b\f\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},  // valid UTF-8 stays
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},                          // a real U+FFFD too
      {"bad\xff\xc3", R"("bad\xff\xc3")"},                           // invalid bytes are escaped
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // a surrogate is not valid UTF-8
      {"\xc0\xaf", R"("\xc0\xaf")"},          // nor is an overlong form
      {"\xc2\x9b"
       "2J",
       R"("\u009b2J")"},                    // C1 CSI
      {"soft\xc2\xad", R"("soft\u00ad")"},  // characters that do not show
      {"\xe2\x80\xa8\xef\xbb\xbf\xee\x80\x80", R"("\u2028\ufeff\ue000")"},
  };
  for (const auto& c : cases) EXPECT_EQ(strconv::Quote(c.in), c.want) << c.want;
}

TEST(QuoteTest, BytesAndOctalEscapeEverythingButPrintableAscii) {
  struct Case {
    std::string in, bytes, octal;
  } cases[] = {
      {"", R"("")", R"("")"},
      {"plain 12;", R"("plain 12;")", R"("plain 12;")"},
      {"a\"b'c\\d", R"("a\"b'c\\d")", R"("a\"b\'c\\d")"},
      {"\n\r\t", R"("\n\r\t")", R"("\n\r\t")"},
      {std::string("\x00\x01\a\x7f", 4), R"("\x00\x01\x07\x7f")", R"("\000\001\007\177")"},
      {"h\xc3\xa9\xff", R"("h\xc3\xa9\xff")", R"("h\303\251\377")"},  // UTF-8 or not
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::QuoteBytes(c.in), c.bytes) << c.bytes;
    EXPECT_EQ(strconv::QuoteOctal(c.in), c.octal) << c.octal;
  }
}

}  // namespace
