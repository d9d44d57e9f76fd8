/*
 * Drives the regular expression engine through Regex::Compile and Search alone. Two tables fix
 * what matches and how compile errors are worded, and two further tests bound the cost of a
 * pattern and of a text. Compile gives either a regex or an error, so each test settles ok()
 * before it uses one side of the result.
 */
#include "platform/ignore/regex.h"

#include <gtest/gtest.h>

namespace ignore {
namespace {

// Many rows are near pairs that differ in one detail. `^a|b$` is found in "ax" and "xb" but not in
// "xa", because each anchor belongs to its own branch of the bar. The `(a|a)*b$` row would double
// the paths of a backtracking matcher at each a, so it hangs unless the matcher merges equal
// states.
TEST(RegexTest, Matches) {
  struct {
    const char* expr;
    const char* text;
    bool match;
  } cases[] = {
      {"^abc$", "abc", true},
      {"^abc$", "abcd", false},
      {"abc", "xxabcxx", true},  // unanchored search
      {"^a|b$", "ax", true},
      {"^a|b$", "xb", true},
      {"^a|b$", "xa", false},
      {"^(ab)+$", "ababab", true},
      {"^(ab)+$", "aba", false},
      {"^a{2,3}$", "a", false},
      {"^a{2,3}$", "aaa", true},
      {"^a{2,3}$", "aaaa", false},
      {"^a{2,}$", "aaaaaa", true},
      {"^a{0}b$", "b", true},
      {"^a*?b??$", "aaa", true},
      {"^[^/]*$", "a\nb", true},  // a negated class takes a line end
      {"^.$", "\n", false},
      {"(?s)^.$", "\n", true},
      {"^[a-c]+$", "abcab", true},
      {"^[]a]$", "]", true},
      {"^[a-]$", "-", true},
      {"^[[:alpha:]]+$", "abZ", true},
      {"^[[:^alpha:]]$", "1", true},
      {"^[[^/]*]$", "[]", true},
      {"^\\.\\$$", ".$", true},
      {"(?i)^abc$", "ABC", true},
      {"^(?i:a)b$", "Ab", true},
      {"^(?i:a)b$", "AB", false},
      {"(?m)^b$", "a\nb\nc", true},
      {"^b$", "a\nb\nc", false},
      {"^.$", "\xC3\xA9", true},  // one code point
      {"^..$", "\xC3\xA9", false},
      {"^.$", "\xFF", true},  // an invalid byte reads as one character
      {"^(a*)*$", "aaaa", true},
      {"^(a|a)*b$", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
      {"^(?P<x>a)$", "a", true},
      {"^a{$", "a{", true},  // not a count: literal
      {"^x{,2}$", "x{,2}", true},
      {"^$", "", true},
      {"^+a$", "a", true},
  };
  for (auto& c : cases) {
    auto re = Regex::Compile(c.expr);
    // A pattern that fails to compile ends the test here, as Search needs a regex; a wrong verdict
    // below only marks its row and the rest still run.
    ASSERT_TRUE(re.ok()) << c.expr << ": " << re.error().message();
    EXPECT_EQ(re->Search(c.text), c.match) << c.expr << " on " << c.text;
  }
}

// Messages are compared whole, including the fragment in backticks. That fragment is often just
// the offending part: `a**` reports `**`, while an unclosed group reports the whole pattern.
TEST(RegexTest, Errors) {
  struct {
    const char* expr;
    const char* error;
  } cases[] = {
      {"a(b", "error parsing regexp: missing closing ): `a(b`"},
      {"a)b", "error parsing regexp: unexpected ): `a)b`"},
      {"[ab", "error parsing regexp: missing closing ]: `[ab`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"c++", "error parsing regexp: invalid nested repetition operator: `++`"},
      {"*a", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"a|*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"a{1001}", "error parsing regexp: invalid repeat count: `{1001}`"},
      {"a{3,2}", "error parsing regexp: invalid repeat count: `{3,2}`"},
      {"[z-a]", "error parsing regexp: invalid character class range: `z-a`"},
      {"[[:foo:]]", "error parsing regexp: invalid character class range: `[:foo:]`"},
      {"a\\", "error parsing regexp: trailing backslash at end of expression: ``"},
      {"(?z)", "error parsing regexp: invalid or unsupported Perl syntax: `(?z`"},
      {"\xFF", "error parsing regexp: invalid UTF-8: `\xFF`"},
  };
  for (auto& c : cases) {
    auto re = Regex::Compile(c.expr);
    ASSERT_FALSE(re.ok()) << c.expr;
    EXPECT_EQ(re.error().message(), c.error);
  }
}

// Nested counts multiply: each 1000 is below the 1001 refused above, yet together they ask for
// 1000 * 1000 * 1000 copies of a.
TEST(RegexTest, HugeRepetitionIsRefusedNotBuilt) {
  EXPECT_FALSE(Regex::Compile("((a{1000}){1000}){1000}").ok());
}

// The text is 40,000 bytes with 20,000 slashes and no final x, so a backtracking matcher would try
// the three groups at a vast number of slash combinations before giving up. No time is asserted; a
// slow matcher shows as a test that doesn't finish.
TEST(RegexTest, LongTextsStayLinear) {
  auto re = Regex::Compile("^(.*/)?(.*/)?(.*/)?x$");
  ASSERT_TRUE(re.ok());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "a/";
  EXPECT_FALSE(re->Search(text));
  EXPECT_TRUE(re->Search(text + "x"));
}

}  // namespace
}  // namespace ignore
