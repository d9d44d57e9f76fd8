// Ignore cases: patterns, a path, whether the path is excluded. Shared by
// the unit test and the check against the container tool chain's matcher.
#pragma once

#include <string>
#include <vector>

namespace ignore::testing {

// One row of the table, filled by position, so the order of the fields matters. Patterns need not
// be in clean form, since PatternMatcher::New trims and cleans them again; that is why rows such
// as "dir/" and "./a" work.
struct MatchCase {
  std::vector<std::string> patterns;  // as the reader hands them over
  std::string path;
  // The expected result of Matches. False covers both a path that no pattern hits and one that a
  // later "!" pattern brings back.
  bool excluded;
  // False where our rules knowingly differ from that matcher: any parent
  // of a path counts, not only the one with as many elements as the
  // pattern.
  bool oracle_agrees = true;
};

inline const std::vector<MatchCase>& MatchCases() {
  static const std::vector<MatchCase> cases = {
      {{"node_modules"}, "node_modules", true},
      {{"node_modules"}, "node_modules/x/y.js", true},
      {{"node_modules"}, "src/node_modules", false},
      {{"node_modules"}, "src/node_modules/x", false},
      {{"**/node_modules"}, "node_modules", true},
      {{"**/node_modules"}, "src/node_modules", true},
      {{"**/node_modules"}, "node_modules/a", true, false},
      {{"**/node_modules"}, "src/node_modules/a", true},
      {{"**/node_modules"}, "a/b/node_modules/c", true, false},
      {{"**/node_modules"}, "a/b/c/node_modules/d/e", true, false},
      {{"**/node_modules"}, "xnode_modules", false},
      {{"*.log"}, "a.log", true},
      {{"*.log"}, "logs/a.log", false},
      {{"*.log"}, "alog", false},
      {{"**/*.log"}, "logs/deep/a.log", true},
      {{"**"}, "a/b/c", true},
      {{"a/**"}, "a", false},
      {{"a/**"}, "a/b", true},
      {{"a/**/b"}, "a/b", true},
      {{"a/**/b"}, "a/x/y/b", true},
      {{"a/**/b"}, "a/x/y/b/c", true, false},
      {{"a/**/b"}, "a/x/y/z/b/c", true, false},
      {{"a/*/c"}, "a/b/c", true},
      {{"a/*/c"}, "a/b/x/c", false},
      {{"a?c"}, "abc", true},
      {{"a?c"}, "a/c", false},
      {{"a?c"},
       "a\xC3\xA9"
       "c",
       true},  // '?' is one character, not one byte
      {{"a??c"},
       "a\xC3\xA9"
       "c",
       false},
      {{"a?"}, "a\xC3\xA9", true},
      {{"[Dd]ockerfile"}, "Dockerfile", true},
      {{"[Dd]ockerfile"}, "dockerfile", true},
      {{"[Dd]ockerfile"}, "sub/Dockerfile", false},
      {{"[^a]b"}, "ab", false},
      {{"[^a]b"}, "cb", true},
      {{"[a-c]x"}, "bx", true},
      {{"[a-c]x"}, "dx", false},
      {{"a.b"}, "axb", false},
      {{"a.b"}, "a.b", true},
      {{"a$b"}, "a$b", true},
      {{"*"}, "a", true},
      {{"*"}, "a/b", true},
      {{"*/b"}, "a/b", true},
      {{"*/b"}, "b", false},
      {{"foo", "!foo/keep.txt"}, "foo/keep.txt", false},
      {{"foo", "!foo/keep.txt"}, "foo/other.txt", true},
      {{"foo", "!foo/keep.txt"}, "foo", true},
      {{"!foo", "foo"}, "foo", true},
      {{"foo", "!foo"}, "foo/x", false},
      {{"*", "!keep"}, "keep", false},
      {{"*", "!keep"}, "keep/x", false},
      {{"*", "!keep"}, "other", true},
      {{"dir/"}, "dir/x", true},
      {{"/foo"}, "foo", true},
      {{"foo/../bar"}, "bar", true},
      {{"foo/../bar"}, "foo/bar", false},
      {{"./a"}, "a", true},
      {{"a//b"}, "a/b", true},
      {{"# x"}, "# x", true},
      {{"a|b"}, "a", true},
      {{"a|b"}, "xa", false},
      {{"a|b"}, "ab", true},
      {{"a+"}, "aaa", true},
      {{"a{2}"}, "aa", true},
      {{"a{2}"}, "a{2}", false},
      {{"(ab)"}, "ab", true},
      {{"file (1).txt"}, "file (1).txt", false},
      {{"[[:digit:]]x"}, "7x", true},
      {{".dockerignore", "!.dockerignore"}, ".dockerignore", false},
      {{"Dockerfile", "![Dd]ockerfile"}, "Dockerfile", false},
      {{"Dockerfile", "![Dd]ockerfile"}, "sub/Dockerfile", false},
      {{"*", "![Dd]ockerfile"}, "sub/Dockerfile", true},
      {{}, "anything", false},
  };
  // The table is built on the first call and lives until the program ends, so callers may keep
  // references to its rows.
  return cases;
}

}  // namespace ignore::testing
