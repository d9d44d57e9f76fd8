/*
 * Runs the path functions of fs over tables of inputs and expected results, and checks Exists on a
 * real folder. The tables are written with '/' and shared by all systems. Where Windows gives
 * another form, the expected text is converted or the check is left out, and volume names have a
 * test built only there. Messages carry the input, so a failing row can be told from its
 * neighbours.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fs/fs.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(PathTest, Clean) {
  // In "abc/def/../../.." the first two ".." shrink the output from "abc/def" to "abc" to nothing;
  // the third has nothing to drop and is written out, giving "..". After a root it is discarded
  // instead, so "/.." stays "/".
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"a/", "a"},
      {"a//b", "a/b"},
      {"a//b/", "a/b"},
      {"./a/./b/.", "a/b"},
      {"foo/../bar", "bar"},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"a/b/../c", "a/c"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/b/../..", "/"},
      {"/a/./b/../cli//linux", "/a/cli/linux"},
      {"../a/..", ".."},
      {"a/..", "."},
      {"abc/def/../../..", ".."},
      {"a/%2E%2E/b", "a/%2E%2E/b"},
      // Only '/' separates: a backslash is part of the element.
      {"a\\b", "a\\b"},
      {"a\\..\\b", "a\\..\\b"},
      {"a\\/../b", "b"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(fs::CleanSlashPath(in), want) << in;
#if !defined(_WIN32)
    // The system's separator is '/' here: both forms agree.
    EXPECT_EQ(fs::Clean(in), want) << in;
#endif
  }
}

TEST(PathTest, Rel) {
  // Whole elements are compared, so "/ab" and "/abc" share only the root. From "/w/api" to
  // "/w/web/x" the shared part is "/w/", the leftover "api" becomes "..", and "web/x" follows. A
  // base of ".." fails because the name of the folder to come back into is unknown.
  struct Case {
    const char* base;
    const char* target;
    const char* want;  // nullptr: an error
  } cases[] = {
      {"/w", "/w", "."},
      {"/w/", "/w/api", "api"},
      {"/w", "/w/api/v1", "api/v1"},
      {"/w/api", "/w", ".."},
      {"/w/api", "/w/web/x", "../web/x"},
      {"/w/api", "/", "../.."},
      {"/", "/w", "w"},
      {"/ab", "/abc", "../abc"},
      {"a/b", "a/c", "../c"},
      {".", "a", "a"},
      {"..", "a", nullptr},
      {"/w", "w", nullptr},
      {"w", "/w", nullptr},
  };
  for (const auto& c : cases) {
    auto got = fs::Rel(c.base, c.target);
    if (c.want == nullptr) {
      EXPECT_FALSE(got.ok()) << c.base << " " << c.target << " gave " << *got;
    } else {
      // ASSERT, not EXPECT: going on would dereference a result that holds an error.
      ASSERT_TRUE(got.ok()) << c.base << " " << c.target << ": " << got.error().message();
      std::string want = c.want;
#if defined(_WIN32)
      std::replace(want.begin(), want.end(), '/', '\\');  // the system's separator
#endif
      EXPECT_EQ(*got, want) << c.base << " " << c.target;
    }
  }
  EXPECT_EQ(fs::Rel("/w", "x").error().message(), "Rel: can't make x relative to /w");
}

#if defined(_WIN32)
// Drive letters and shares: cleaning keeps them, the folder of a drive's
// root is that root (so walking up ends there), and no relative path
// leads from one drive to another.
TEST(PathTest, WindowsVolumes) {
  // A bare "C:" means the current folder of that drive, so it cleans to "C:.", while a bare share
  // is already a root and gets no dot.
  struct Case {
    const char* path;
    const char* clean;
    const char* dir;
    const char* base;
    bool abs;
  } cases[] = {
      {"C:\\a\\b", "C:\\a\\b", "C:\\a", "b", true},
      {"C:\\a", "C:\\a", "C:\\", "a", true},
      {"C:\\", "C:\\", "C:\\", "\\", true},
      {"c:/x/../y/", "c:\\y", "c:\\y", "y", true},
      {"C:\\..\\a", "C:\\a", "C:\\", "a", true},
      {"C:x", "C:x", "C:.", "x", false},
      {"C:", "C:.", "C:.", "", false},
      {"\\\\host\\share\\x\\y", "\\\\host\\share\\x\\y", "\\\\host\\share\\x", "y", true},
      {"\\\\host\\share\\x", "\\\\host\\share\\x", "\\\\host\\share\\", "x", true},
      {"\\\\host\\share", "\\\\host\\share", "\\\\host\\share", "", true},
      {"\\a\\b", "\\a\\b", "\\a", "b", false},  // on the current drive
      {"a/b", "a\\b", "a", "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fs::Clean(c.path), c.clean) << c.path;
    EXPECT_EQ(fs::Dir(c.path), c.dir) << c.path;
    EXPECT_EQ(fs::Base(c.path), c.base) << c.path;
    EXPECT_EQ(fs::IsAbs(c.path), c.abs) << c.path;
  }
  EXPECT_EQ(fs::Dir(fs::Dir("C:\\a")), "C:\\");

  EXPECT_EQ(*fs::Rel("C:\\w", "C:\\w\\api"), "api");
  EXPECT_EQ(*fs::Rel("C:\\w\\api", "c:\\W\\web"), "..\\web");  // names ignore case
  EXPECT_EQ(*fs::Rel("C:\\W", "c:\\w"), ".");
  EXPECT_EQ(*fs::Rel("\\\\h\\s", "\\\\h\\s\\x"), "x");
  EXPECT_FALSE(fs::Rel("C:\\w", "D:\\w").ok());
  EXPECT_FALSE(fs::Rel("C:\\w", "\\\\h\\s\\w").ok());
  // Both paths begin with a separator after the volume, but "C:" and no volume differ, so this is
  // refused.
  EXPECT_FALSE(fs::Rel("C:\\w", "\\w").ok());
}
#endif

TEST(PathTest, ExistsCountsEverythingButAMissingPath) {
  testsupport::TempDir t;
  EXPECT_TRUE(fs::Exists(t.path()));
  EXPECT_FALSE(fs::Exists(t.path() + "/missing"));
}

}  // namespace
