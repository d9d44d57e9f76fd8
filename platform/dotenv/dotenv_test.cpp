/*
 * Pins the line format, the error texts and the three size limits of Parse. Tables cover the
 * format, each row giving a text and the map or message expected from it. The limit tests build
 * their texts so that sizes land exactly on a bound or just past it. Messages are compared whole,
 * which also shows that none of the input gets into them.
 */
#include "platform/dotenv/dotenv.h"

#include <gtest/gtest.h>

namespace {

using Vars = std::map<std::string, std::string>;

// Each row isolates one rule. In the expansion row, $Hx reads as $H followed by "x", because
// lower-case letters cannot be part of a referenced name; both halves of S thus become /home/ux.
TEST(DotenvTest, Lines) {
  const struct {
    const char* name;
    std::string text;
    Vars want;
  } cases[] = {
      {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
      {"blanks around name and value", "  A  =  x y  \n\tB\t=\tz\t", {{"A", "x y"}, {"B", "z"}}},
      {"empty value", "A=\nB=''\nC=\"\"", {{"A", ""}, {"B", ""}, {"C", ""}}},
      {"first equals splits", "A=b=c", {{"A", "b=c"}}},
      {"colon before every equals",
       "A: b=c\nURL=http://x:80",
       {{"A", "b=c"}, {"URL", "http://x:80"}}},
      {"skipped lines", "\n   \n\t\r\n# a comment\n   # indented\nA=1\n\n", {{"A", "1"}}},
      {"comment after a value", "A=1 # one\nB=2#two", {{"A", "1"}, {"B", "2"}}},
      {"hash inside quotes stays",
       "A='x # y' # z\nB=\"p # q\"#r",
       {{"A", "x # y"}, {"B", "p # q"}}},
      {"unclosed quote does not hide a comment", "A=it's # note", {{"A", "it's"}}},
      {"export keyword",
       "export A=1\nexport\tB=2\n  export   C = 3",
       {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
      {"export only as a word",
       "exporter=1\nexport=2\nexportA=3",
       {{"exporter", "1"}, {"export", "2"}, {"exportA", "3"}}},
      {"single quotes are literal", R"(A='$B \n \$ "x"')", {{"A", R"($B \n \$ "x")"}}},
      {"double quotes read escapes", R"(A="a\nb\rc\"d\\e\qf")", {{"A", "a\nb\rc\"d\\eqf"}}},
      {"a lone quote is not a quoted value", "A=\"\nB='", {{"A", "\""}, {"B", "'"}}},
      {"unquoted backslashes stay", R"(A=a\nb\\c)", {{"A", R"(a\nb\\c)"}}},
      {"expansion of earlier lines",
       "H=/home/u\nP=$H/bin:${H}/lib\nQ=\"$H\"\nR='$H'\nS=${H}x$Hx",
       {{"H", "/home/u"},
        {"P", "/home/u/bin:/home/u/lib"},
        {"Q", "/home/u"},
        {"R", "$H"},
        {"S", "/home/ux/home/ux"}}},
      {"unknown or later names are empty",
       "A=[$LATER][${NONE}]\nLATER=1",
       {{"A", "[][]"}, {"LATER", "1"}}},
      {"not a reference",
       "A=$lower ${lower} ${A $ $- ${}",
       {{"A", "$lower ${lower} ${A $ $- ${}"}}},
      {"escaped dollar", "H=x\nA=\\$H\nB=\"\\$H ${H}\"", {{"H", "x"}, {"A", "$H"}, {"B", "$H x"}}},
      {"digits and underscores in names", "A_1=v\nB=$A_1-${A_1}", {{"A_1", "v"}, {"B", "v-v"}}},
      {"later line replaces", "A=1\nA=2\nB=$A", {{"A", "2"}, {"B", "2"}}},
      {"self reference reads the earlier value", "P=a\nP=$P:b", {{"P", "a:b"}}},
      {"CRLF line ends", "A=1\r\nB=\"q\"\r\nC='r'\r\n", {{"A", "1"}, {"B", "q"}, {"C", "r"}}},
      {"carriage return inside a line stays", "A=x\ry\n", {{"A", "x\ry"}}},
      {"empty name", "=x", {{"", "x"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = dotenv::Parse(c.text);
    // Stops at the first text that fails to parse, since there is no map to compare then.
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
}

// The long rows hold "B=" and 65535 characters, 65537 bytes in all and one over the limit. In the
// comment row the "=" is stripped along with the comment, so no separator is left to split at.
TEST(DotenvTest, FailuresNeverQuoteTheText) {
  const struct {
    const char* name;
    std::string text;
    std::string want;
  } cases[] = {
      {"no separator", "A=1\nSECRET_WITHOUT_SEPARATOR\n", "Can't separate key from value"},
      {"separator only inside a comment", "SECRETVALUE # a=b", "Can't separate key from value"},
      {"line one byte too long", "A=1\nB=" + std::string(dotenv::kMaxLineLength - 1, 's') + "\n",
       "line 2 is longer than 65536 bytes"},
      {"last line too long", "B=" + std::string(dotenv::kMaxLineLength - 1, 's'),
       "line 1 is longer than 65536 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = dotenv::Parse(c.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.want);
  }
}

// "A=" takes two bytes, so a value of 65534 makes a line of exactly 65536.
TEST(DotenvTest, LongestLineAndItsLineEnd) {
  // Exactly the limit, with or without a carriage return before the line feed.
  const std::string value(dotenv::kMaxLineLength - 2, 'v');
  // The carriage return must not count towards the length, or the second ending would fail.
  for (const char* end : {"\n", "\r\n", ""}) {
    auto got = dotenv::Parse("A=" + value + end);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got->at("A").size(), value.size());
  }
  // A comment or a blank line of any length is still a line.
  auto skipped = dotenv::Parse("#" + std::string(dotenv::kMaxLineLength, 'c') + "\nA=1");
  // "#" and 65536 characters are one byte too many, and the length is checked before comments are
  // skipped.
  EXPECT_FALSE(skipped.ok());
}

TEST(DotenvTest, ValuesThatRepeatEarlierOnesStopAtTheLimit) {
  // Each line quadruples the one before: 4^11 bytes by the last.
  std::string text = "A0=x\n";
  for (int i = 1; i <= 11; ++i) {
    const std::string prev = "$A" + std::to_string(i - 1);
    text += "A" + std::to_string(i) + "=" + prev + prev + prev + prev + "\n";
  }
  auto got = dotenv::Parse(text);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "the value of line 12 is longer than 1048576 bytes");
  // Up to the limit it is an ordinary value.
  auto fits = dotenv::Parse("A=" + std::string(1024, 'a') + "\nB=" + [] {
    std::string refs;
    // 1024 references to a value of 1024 bytes make 1048576 bytes, while the line itself stays
    // near 2 KiB and well within its own limit.
    for (int i = 0; i < 1024; ++i) refs += "$A";
    return refs;
  }());
  ASSERT_TRUE(fits.ok()) << fits.error().message();
  EXPECT_EQ(fits->at("B").size(), dotenv::kMaxValueLength);
}

// Values each within the limit that together would make a huge request:
// the sum is bounded too, counting what a later line for a name replaces
// only once.
TEST(DotenvTest, AllValuesTogetherStopAtTheirLimit) {
  std::string refs;
  for (int i = 0; i < 1024; ++i) refs += "$A";
  const std::string head = "A=" + std::string(1024, 'a') + "\n";  // line 1: 1 KiB
  std::string many = head, again = head;
  for (int i = 0; i < 20; ++i) many += "B" + std::to_string(i) + "=" + refs + "\n";
  // With one name each value replaces the last, so the total stays at 1 MiB and 1 KiB however many
  // lines follow.
  for (int i = 0; i < 20; ++i) again += "B=" + refs + "\n";
  auto huge = dotenv::Parse(many);
  ASSERT_FALSE(huge.ok());
  // 1 KiB and 15 MiB fit; the 16th MiB goes over.
  EXPECT_EQ(huge.error().message(),
            "the values up to line 17 are longer than 16777216 bytes together");
  // A run of "a" could only have come from the values.
  EXPECT_EQ(huge.error().message().find("aaaa"), std::string::npos);
  auto replaced = dotenv::Parse(again);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  // Only A and the last B are left.
  EXPECT_EQ(replaced->size(), 2u);
}

TEST(DotenvTest, ALeadingByteOrderMarkIsSkipped) {
  const struct {
    // The mark is written as a literal of its own because a hex escape takes in every hex digit
    // that follows, and would swallow the "A" of "A=1".
    std::string text;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "A=1\r\nB=2\r\n",
       {{"A", "1"}, {"B", "2"}}},
      {"\xEF\xBB\xBF"
       "# comment\nA=1",
       {{"A", "1"}}},
      // Only at the start of the file: elsewhere it is part of the name.
      {"A=1\n\xEF\xBB\xBF"
       "B=2",
       {{"A", "1"},
        {"\xEF\xBB\xBF"
         "B",
         "2"}}},
  };
  for (const auto& c : cases) {
    auto got = dotenv::Parse(c.text);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // In the last row the mark follows a line feed. It is not white space to the parser, so it
    // stays in front of "B" in the expected name.
    EXPECT_EQ(*got, c.want);
  }
}

}  // namespace
