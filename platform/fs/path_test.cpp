#include <gtest/gtest.h>

#include "platform/fs/fs.h"
#include "tests/e2e/runner.h"

namespace {

TEST(PathTest, Clean) {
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
      ASSERT_TRUE(got.ok()) << c.base << " " << c.target << ": " << got.error().message();
      EXPECT_EQ(*got, c.want) << c.base << " " << c.target;
    }
  }
  EXPECT_EQ(fs::Rel("/w", "x").error().message(), "Rel: can't make x relative to /w");
}

TEST(PathTest, ExistsCountsEverythingButAMissingPath) {
  e2e::TempDir t;
  EXPECT_TRUE(fs::Exists(t.path()));
  EXPECT_FALSE(fs::Exists(t.path() + "/missing"));
}

}  // namespace
