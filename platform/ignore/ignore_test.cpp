/*
 * Tests the ignore rules stage by stage: cleaning and trimming text, reading a file into patterns,
 * compiling them, and matching paths. Tables carry the rules, so a new rule is usually a new row.
 * The reader tests go through Read, while the matcher tests hand their lists straight to
 * PatternMatcher::New and so do not depend on the reader. The last test holds the two ways of
 * matching together: a whole path at once, and one step down from the parent's state.
 */
#include <gtest/gtest.h>

#include "platform/ignore/clean.h"
#include "platform/ignore/match_test_support.h"
#include "platform/ignore/matcher.h"
#include "platform/ignore/reader.h"

namespace ignore {
namespace {

TEST(CleanTest, Patterns) {
  // Backslashes are separators in a pattern; the rest is fs::CleanSlashPath
  // with a leading '/' dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"a/b", "a/b"},        {"a//b/", "a/b"},
      {"./a/./b", "a/b"}, {"foo/../bar", "bar"}, {"../a", "../a"},
      {"a/../..", ".."},  {"/foo", "foo"},       {"/", "/"},
      {"/..", "/"},       {"a\\b", "a/b"},       {"a\\..\\b", "b"},
  };
  // A ".." that has nothing left to cancel stays in a relative pattern, so "a/../.." gives "..",
  // but vanishes at the root: "/.." gives "/", which keeps its slash because nothing follows it.
  for (const auto& [in, want] : cases) EXPECT_EQ(CleanPattern(in), want) << in;
}

TEST(TrimSpaceTest, UnicodeSpaces) {
  EXPECT_EQ(TrimSpace(" \t a b \r\n"), "a b");
  // A two-byte U+00A0 in front and a three-byte U+3000 behind: trimming has to take off whole
  // characters, not bytes.
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace("\xC3\xA9"), "\xC3\xA9");  // é is no space
  EXPECT_EQ(TrimSpace("   "), "");
}

errors::Result<std::vector<std::string>> Read(const std::string& text) {
  io::StringReader r(text);
  return ReadPatterns(r);
}

// Pins the order of the reader's steps: the comment check sees the line before blanks are trimmed,
// and "!" is set aside while the rest is trimmed and cleaned. A lone "!" passes here and is
// refused only by PatternMatcher::New.
TEST(ReaderTest, Lines) {
  struct {
    std::string file;
    std::vector<std::string> patterns;
  } cases[] = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"# comment\n#x\n", {}},
      {"  # x\n", {"# x"}},  // a '#' after blanks is a pattern
      {"\n\n  \t\n", {}},
      {"\xEF\xBB\xBFnode_modules\n", {"node_modules"}},
      {"a\n\xEF\xBB\xBF"
       "b\n",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},  // only the first line's mark
      {"\xEF\xBB\xBF# c\n", {}},
      {"!keep\n", {"!keep"}},
      {"!  keep  \n", {"!keep"}},
      {"!\n", {"!"}},
      {"/foo\n", {"foo"}},
      {"!/foo\n", {"!foo"}},
      {"foo/../bar\n", {"bar"}},
      {"dir/\n", {"dir"}},
      {"a\\b\n", {"a/b"}},
      {"/\n", {"/"}},
  };
  for (auto& c : cases) {
    auto got = Read(c.file);
    ASSERT_TRUE(got.ok()) << c.file << ": " << got.error().message();
    EXPECT_EQ(*got, c.patterns) << c.file;
  }
}

TEST(ReaderTest, LineLengthLimit) {
  // 65,536 bytes with the line end are accepted, one more is not.
  std::string fits(kMaxLine - 1, 'a');
  auto ok = Read(fits + "\nb\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 2u);
  // The line end counts towards the limit, so kMaxLine letters fit only on a last line without
  // one.
  EXPECT_FALSE(Read(std::string(kMaxLine, 'a') + "\n").ok());
  EXPECT_TRUE(Read(std::string(kMaxLine, 'a')).ok());  // last line, no line end
  EXPECT_FALSE(Read(std::string(kMaxLine + 1, 'a')).ok());
}

// Hands out one byte and then fails, so the error arrives while a line is half read.
class FailingReader : public io::Reader {
 public:
  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (sent_) return errors::New("boom");
    sent_ = true;
    buf[0] = 'a';
    (void)n;
    return size_t{1};
  }

 private:
  bool sent_ = false;
};

TEST(ReaderTest, ReadErrorFails) {
  FailingReader r;
  auto got = ReadPatterns(r);
  // The partial line "a" must not come back as a pattern; the reader's own error is passed on
  // unchanged.
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "boom");
}

// One bad pattern fails the whole list. The bracket cases are caught by ValidateGlob; "a(b", "c++"
// and "x{2000}" pass it and fail in Regex::Compile, yet report the same message.
TEST(MatcherTest, CompileErrors) {
  struct {
    std::vector<std::string> patterns;
    std::string error;
  } cases[] = {
      {{"!"}, "illegal exclusion pattern: \"!\""},
      {{"a", " ! "}, "illegal exclusion pattern: \"!\""},
      {{"[abc"}, "syntax error in pattern"},
      {{"[]"}, "syntax error in pattern"},
      {{"[a-]"}, "syntax error in pattern"},
      {{"!["}, "syntax error in pattern"},
      {{"a(b"}, "syntax error in pattern"},
      {{"c++"}, "syntax error in pattern"},
      {{"x{2000}"}, "syntax error in pattern"},
  };
  for (auto& c : cases) {
    auto m = PatternMatcher::New(c.patterns);
    ASSERT_FALSE(m.ok()) << c.patterns.back();
    EXPECT_EQ(m.error().message(), c.error) << c.patterns.back();
  }
  EXPECT_TRUE(PatternMatcher::New({"", "  ", "[a-c]", "a{", "x{2}"}).ok());
}

TEST(MatcherTest, Cases) {
  for (auto& c : testing::MatchCases()) {
    auto m = PatternMatcher::New(c.patterns);
    ASSERT_TRUE(m.ok()) << m.error().message();
    EXPECT_EQ(m->Matches(c.path), c.excluded)
        << "path " << c.path << " pattern " << (c.patterns.empty() ? "" : c.patterns[0]);
  }
}

TEST(MatcherTest, BelowAgreesWithWholePath) {
  auto m = PatternMatcher::New({"**/node_modules", "!**/node_modules/keep", "*.tmp", "a/*/c"});
  ASSERT_TRUE(m.ok());
  // Parents must stand before their children, because each state is computed from one filled in
  // earlier.
  const char* paths[] = {"a",
                         "a/b",
                         "a/b/c",
                         "a/b/c/d",
                         "x",
                         "x/node_modules",
                         "x/node_modules/keep",
                         "x/node_modules/keep/y",
                         "x/node_modules/z",
                         "q.tmp",
                         "q.tmp/r"};
  constexpr size_t kPaths = std::size(paths);
  PatternMatcher::State states[kPaths];
  for (size_t i = 0; i < kPaths; ++i) {
    std::string p = paths[i];
    size_t slash = p.rfind('/');
    const PatternMatcher::State* parent = nullptr;
    if (slash != std::string::npos) {
      for (size_t j = 0; j < i; ++j) {
        if (p.substr(0, slash) == paths[j]) parent = &states[j];
      }
      ASSERT_NE(parent, nullptr) << p;
    }
    EXPECT_EQ(m->MatchesBelow(p, parent, &states[i]), m->Matches(p)) << p;
  }
}

}  // namespace
}  // namespace ignore
