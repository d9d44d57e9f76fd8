#include "platform/strconv/escape.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControlsTest, HostileTextsShowAsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\x1b]0;owned\x07", R"(\x1b]0;owned\x07)"},  // retitles the window
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},        // clears the screen
      {"\xc2\x9b"
       "2J",
       R"(\u009b2J)"},  // CSI as a C1 character
      {"\xc2\x9d"
       "0;t\xc2\x9c",
       R"(\u009d0;t\u009c)"},  // OSC ... ST, both C1
      {"\x9b"
       "2J",
       R"(\x9b2J)"},  // a lone C1 byte is not UTF-8
      {"a\x7f"
       "b",
       R"(a\x7fb)"},
      {"over\rwrite", R"(over\x0dwrite)"},
      {std::string("nul\0!", 5), R"(nul\x00!)"},
      {"\b\f\v", R"(\x08\x0c\x0b)"},
      {"bad\xff\xc3(\xed\xa0\x80", R"(bad\xff\xc3(\xed\xa0\x80)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::EscapeControls(c.in), c.want) << c.want;
    // What comes out is plain text: escaping it again changes nothing.
    EXPECT_EQ(strconv::EscapeControls(c.want), c.want) << c.want;
  }
}

TEST(EscapeControlsTest, OrdinaryTextStaysAsItIs) {
  for (std::string s :
       {"", "plain", "tab\tand\nnew line\n", "quotes \" ' and C:\\dir\\file",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0\xc2\xad", "\xef\xbf\xbd", "{} %s %q"}) {
    EXPECT_EQ(strconv::EscapeControls(s), s) << s;
  }
}

TEST(ExcerptTest, CutsOnACharacterAndEscapes) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"", 5, ""},
      {"short\r\n", 10, "short"},
      {"exactly", 7, "exactly"},
      {"one more", 7, "one mor..."},
      // The euro sign's three bytes cross the limit: all of it goes.
      {"ab\xe2\x82\xac", 4, "ab..."},
      {"\x1b[31mred", 20, "\\x1b[31mred"},
      {"lines  \n\n", 20, "lines"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::Excerpt(c.in, c.limit), c.want) << c.in;
  }
}

}  // namespace
