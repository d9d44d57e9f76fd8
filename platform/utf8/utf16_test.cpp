#include "platform/utf8/utf16.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  // ASCII, two- and three-byte forms, and a character above U+FFFF (a
  // surrogate pair in UTF-16).
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  std::u16string wide = utf8::ToUtf16(text);
  EXPECT_EQ(wide, std::u16string(u"a\u00e9\u20ac\U0001F600z"));
  EXPECT_EQ(utf8::FromUtf16(wide), text);
  EXPECT_EQ(utf8::ToUtf16(""), u"");
  EXPECT_EQ(utf8::ToUtf16(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(Utf16, BadInputBecomesReplacement) {
  struct Case {
    std::u16string in;
    std::string want;
  } cases[] = {
      {std::u16string(1, char16_t(0xD83D)), "\xEF\xBF\xBD"},  // lone high
      {std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},  // lone low
      {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed
      {std::u16string{char16_t(0xD83D), u'x'}, "\xEF\xBF\xBDx"},  // high, then no low
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::FromUtf16(c.in), c.want);
  EXPECT_EQ(utf8::ToUtf16("x\xFFy"), u"x\uFFFDy");
  EXPECT_EQ(utf8::ToUtf16("\xE2\x82"), u"\uFFFD\uFFFD");  // cut short: each byte one
}

}  // namespace
