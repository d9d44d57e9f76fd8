/*
 * Runs NewDirectory and trimExcludes against real trees that TestTree builds in a temporary
 * folder. Analyse gives the analysis streams of its own and returns the result with the lines told
 * on standard error; Recorded narrows that to the names, and Quiet serves where messages are not
 * checked. WalkHooks let a test change the tree at a chosen moment of the walk instead of by a
 * race. Cases that could hang or that need an unprivileged user run in another process.
 */
#include "pkg/deployments/directory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pkg/deployments/testtree.h"
#include "platform/fs/stat.h"
#include "platform/ignore/reader.h"
#include "tests/support/child.h"

namespace deployments {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TestTree;

struct Analysed {
  errors::Result<Directory> dir;
  std::vector<std::string> messages;
};

// A newline ends a line and starts no further one: "a\n" gives {"a"}, and "a\n\nb" gives "a", "",
// "b". A last line without a newline runs to the end of s.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t nl = s.find('\n', i);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(i, nl - i));
    i = nl + 1;
  }
  return out;
}

Analysed Analyse(const TestTree& t) {
  iostreams::TestIOStreams ios;
  auto d = NewDirectory(t.Root(), ios);
  return {std::move(d), Lines(ios.ErrText())};
}

// For analyses whose messages do not matter.
iostreams::IOStreams& Quiet() {
  // Shared by its callers for the life of the process, so text of earlier analyses may still be in
  // it; a test that checks messages goes through Analyse.
  static iostreams::TestIOStreams ios;
  return ios;
}

std::vector<std::string> Recorded(const TestTree& t) {
  auto a = Analyse(t);
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is noted here and
  // an empty list returned, without touching a directory that is not there.
  EXPECT_TRUE(a.dir.ok()) << a.dir.error().message();
  return a.dir.ok() ? a.dir->RelativeFileNames() : std::vector<std::string>{};
}

TEST(DirectoryTest, WalkOrderIsByteOrderWithADirectoryBeforeItsContents) {
  TestTree t;
  t.File("a-b");
  t.File("a/b");
  t.File("B");
  t.File("a/a/z");
  // Sorting whole paths would differ: '-' (0x2D) comes before '/' (0x2F), which puts "a-b" ahead
  // of "a/a". Names are compared within one directory, where "a" is a prefix of "a-b" and goes
  // first with all its contents. "B" (0x42) precedes "a" (0x61).
  EXPECT_THAT(Recorded(t), ElementsAre("B", "a", "a/a", "a/a/z", "a/b", "a-b"));
}

TEST(DirectoryTest, EmptyAndAllExcludedAreEmpty) {
  TestTree t;
  auto a = Analyse(t);
  ASSERT_TRUE(a.dir.ok());
  EXPECT_TRUE(a.dir->IsEmpty());
  // "*" matches .gitignore too, so not even that is recorded. The exceptions trimExcludes adds
  // name .dockerignore and Dockerfile, and this tree has neither.
  t.File(".gitignore", "*\n");
  t.File("x/y");
  a = Analyse(t);
  ASSERT_TRUE(a.dir.ok());
  EXPECT_TRUE(a.dir->IsEmpty());
}

TEST(DirectoryTest, LinksAreRecordedNotFollowed) {
  TestTree t;
  t.File("real/f");
  t.Link("to-dir", "real");
  t.Link("dangling", "nowhere");
  t.Link("loop", "loop");
  EXPECT_THAT(Recorded(t), ElementsAre("dangling", "loop", "real", "real/f", "to-dir"));
}

TEST(DirectoryTest, RootReachedThroughALinkIsWalked) {
  TestTree t;
  t.File("real/f");
  t.Link("via", "real");
  auto d = NewDirectory(t.Path("via"), Quiet());
  ASSERT_TRUE(d.ok());
  EXPECT_THAT(d->RelativeFileNames(), ElementsAre("f"));
}

TEST(DirectoryTest, IgnoreCases) {
  // A folder may be missing from an expected list while a file in it is kept: "node_modules"
  // matches the folder and its contents, but "!node_modules/keep.txt" is the last match for
  // keep.txt. So the walk cannot pass over an excluded folder when an exception may apply below
  // it.
  struct {
    std::string gitignore, dockerignore;
    std::vector<std::string> files;
    std::vector<std::string> recorded;
  } cases[] = {
      // Plain names and globs match at the top level only.
      {"node_modules\n*.log\n",
       "",
       {"node_modules/x.js", "src/node_modules/y.js", "a.log", "src/b.log"},
       {".gitignore", "src", "src/b.log", "src/node_modules", "src/node_modules/y.js"}},
      // "**/" reaches every depth, and everything below a match goes.
      {"**/node_modules\n",
       "",
       {"node_modules/x.js", "src/node_modules/y.js", "a/b/node_modules/c/d.js", "keep.js"},
       {".gitignore", "a", "a/b", "keep.js", "src"}},
      // An exception after a directory pattern.
      {"node_modules\n!node_modules/keep.txt\n",
       "",
       {"node_modules/keep.txt", "node_modules/other.txt", "node_modules/sub/x"},
       {".gitignore", "node_modules/keep.txt"}},
      // A .dockerignore that lists itself and the Dockerfile keeps both.
      {"",
       ".dockerignore\nDockerfile\n",
       {"Dockerfile", "x"},
       {".dockerignore", "Dockerfile", "x"}},
      // Kept at the top level only, in either case of the first letter.
      {"**/Dockerfile\n**/dockerfile\n",
       "",
       {"Dockerfile", "dockerfile", "sub/Dockerfile", "sub/dockerfile"},
       {".gitignore", "Dockerfile", "dockerfile", "sub"}},
      // A '#' after blanks starts a pattern, not a comment.
      {"  # x\n# y\n", "", {"# x", "# y"}, {"# y", ".gitignore"}},
      // The byte-order mark in front of the first line is dropped.
      {"\xEF\xBB\xBFsecret\n", "", {"secret", "other"}, {".gitignore", "other"}},
      {"/foo\nfoo/../bar\n", "", {"foo", "bar", "baz/foo"}, {".gitignore", "baz", "baz/foo"}},
      // .gitignore first, then .dockerignore: the last match decides.
      {"*.txt\n",
       "!keep.txt\n",
       {"a.txt", "keep.txt"},
       {".dockerignore", ".gitignore", "keep.txt"}},
  };
  for (auto& c : cases) {
    TestTree t;
    if (!c.gitignore.empty()) t.File(".gitignore", c.gitignore);
    if (!c.dockerignore.empty()) t.File(".dockerignore", c.dockerignore);
    for (auto& f : c.files) t.File(f, "x");
    EXPECT_EQ(Recorded(t), c.recorded) << c.gitignore << " | " << c.dockerignore;
  }
}

TEST(DirectoryTest, TrimExcludes) {
  using V = std::vector<std::string>;
  EXPECT_EQ(trimExcludes({}), V{});
  // An exception is appended only for a name the list excludes: "*" hits both, ".*" only
  // .dockerignore, and "sub/Dockerfile" neither, as it lies deeper. It goes at the end because the
  // last match decides.
  EXPECT_EQ(trimExcludes({"*"}), (V{"*", "!.dockerignore", "![Dd]ockerfile"}));
  EXPECT_EQ(trimExcludes({".*"}), (V{".*", "!.dockerignore"}));
  EXPECT_EQ(trimExcludes({"Dockerfile"}), (V{"Dockerfile", "![Dd]ockerfile"}));
  EXPECT_EQ(trimExcludes({"sub/Dockerfile"}), V{"sub/Dockerfile"});
  EXPECT_EQ(trimExcludes({"!"}), V{"!"});  // not compilable: nothing appended
}

TEST(DirectoryTest, Failures) {
  TestTree t;
  t.File("plain");
  auto missing = NewDirectory(t.Path("missing"), Quiet());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "directory " + t.Path("missing") + " does not exist");
  auto file = NewDirectory(t.Path("plain"), Quiet());
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error().message(), t.Path("plain") + " is not a directory");

  TestTree bang;
  bang.File(".gitignore", "!\n");
  auto b = NewDirectory(bang.Root(), Quiet());
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().message(),
            "failed to load ignore patterns [!] illegal exclusion pattern: \"!\"");
  EXPECT_EQ(b.error().cause().message(), "illegal exclusion pattern: \"!\"");

  TestTree both;
  both.File(".gitignore", "a\n");
  both.File(".dockerignore", "[x\n");
  auto bad = NewDirectory(both.Root(), Quiet());
  ASSERT_FALSE(bad.ok());
  // The list is printed in brackets with spaces between patterns, so "[a [x]" holds "a" and "[x";
  // the closing bracket belongs to the list.
  EXPECT_EQ(bad.error().message(), "failed to load ignore patterns [a [x] syntax error in pattern");

  TestTree long_line;
  long_line.File(".dockerignore", std::string(65537, 'x') + "\n");
  auto l = NewDirectory(long_line.Root(), Quiet());
  ASSERT_FALSE(l.ok());
  EXPECT_EQ(l.error().message(), "failed to read ignores from " + long_line.Root() + ": " +
                                     long_line.Path(".dockerignore") +
                                     ": ignore file line longer than 65536 bytes");
}

TEST(DirectoryTest, PathsGoneBeforeTheyAreInspectedAreLeftOut) {
  // Another program's temporary file beside corvalen.json, an editor's
  // backup, a build's output folder: listed, then gone.
  TestTree t;
  t.File(".corvalen.json.tmp-Ab12Cd");
  t.File("a");
  t.File("gone/f");
  t.File("keep/f");
  t.File("keep/tmp~");
  t.File("late/f");
  WalkHooks hooks;
  // Runs when the names in dir are known but not yet inspected, so what is removed here is still
  // expected by the walk.
  hooks.listed = [&t](const std::string& dir) {
    std::error_code ec;
    if (dir == t.Root()) {
      std::filesystem::remove(t.Path(".corvalen.json.tmp-Ab12Cd"), ec);
      std::filesystem::remove_all(t.Path("gone"), ec);
    } else if (dir == t.Path("keep")) {
      std::filesystem::remove(t.Path("keep/tmp~"), ec);
    }
  };
  // Inspected as a folder, gone before it is listed.
  hooks.inspected = [&t](const std::string& path) {
    std::error_code ec;
    // "late" has passed inspection, so its name is recorded; listing it then finds nothing, and
    // "late/f" never appears.
    if (path == t.Path("late")) std::filesystem::remove_all(path, ec);
  };
  auto d = NewDirectory(t.Root(), Quiet(), hooks);
  ASSERT_TRUE(d.ok()) << d.error().message();
  EXPECT_THAT(d->RelativeFileNames(), ElementsAre("a", "keep", "keep/f", "late"));

  // A folder that became a file once its entries were listed: they are
  // gone with it. (Any other failure stays one: UnreadableDirectory.)
  TestTree changed;
  changed.File("d/x");
  changed.File("e");
  WalkHooks replace;
  // "d" is recorded and "x" listed when the folder turns into a file. Inspecting "d/x" then fails
  // because "d" is no directory, a different error from a missing path, and it has to count as
  // gone too.
  replace.listed = [&changed](const std::string& dir) {
    if (dir != changed.Path("d")) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    changed.File("d", "now a file");
  };
  auto e = NewDirectory(changed.Root(), Quiet(), replace);
  ASSERT_TRUE(e.ok()) << e.error().message();
  EXPECT_THAT(e->RelativeFileNames(), ElementsAre("d", "e"));
}

TEST(DirectoryTest, UnreadableIgnoreFileIsToldAndTreatedAsEmpty) {
  TestTree t;
  t.Link(".gitignore", ".gitignore");  // opening it loops
  t.File("x");
  auto a = Analyse(t);
  ASSERT_TRUE(a.dir.ok()) << a.dir.error().message();
  EXPECT_THAT(a.dir->RelativeFileNames(), ElementsAre(".gitignore", "x"));
  ASSERT_EQ(a.messages.size(), 1u);
  EXPECT_EQ(a.messages[0], "Error reading .gitignore: open " + t.Path(".gitignore") +
                               ": too many levels of symbolic links");
}

TEST(DirectoryTest, AnIgnoreFileThatIsAPipeOrTooLargeFailsTheAnalysis) {
  // Going on without its patterns would bundle what the file leaves out.
  TestTree fifo;
  fifo.File("x");
  testsupport::MakeFifo(fifo.Path(".gitignore"));
  // Opening a pipe for reading can block until a writer appears, and none does here. In a child,
  // such a hang ends as an empty result and does not stall the test run.
  auto got = testsupport::InChild([&] {
    auto d = NewDirectory(fifo.Root(), Quiet());
    if (d.ok()) return std::string("analysed");
    auto* refused = d.error().As<fs::RefusedFileError>();
    return refused ? refused->Text() : d.error().message();
  });
  ASSERT_TRUE(got.has_value()) << "the analysis hung";
  EXPECT_EQ(*got, fifo.Path(".gitignore") + " is not a regular file");

  TestTree large;
  large.File(".dockerignore", std::string(ignore::kMaxFile + 1, '\n'));
  auto d = NewDirectory(large.Root(), Quiet());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(), "failed to read ignores from " + large.Root() + ": " +
                                     large.Path(".dockerignore") + " is larger than 16 MiB");
  // The typed error stays reachable under the prefix the outer message adds, and its Text() comes
  // without that prefix.
  ASSERT_NE(d.error().As<fs::RefusedFileError>(), nullptr);
  EXPECT_EQ(d.error().As<fs::RefusedFileError>()->Text(),
            large.Path(".dockerignore") + " is larger than 16 MiB");
}

// Permission checks need an unprivileged user: as root the test runs
// itself again as nobody.
bool RunAsNobody(const std::string& test) {
  // Set for the rerun started below: false makes that process run the test body itself and not
  // start yet another.
  if (std::getenv("TOLV_TEST_UNPRIVILEGED") != nullptr) return false;
  TestTree probe;
  probe.Dir("closed");
  probe.Chmod("closed", std::filesystem::perms::none);
  std::error_code ec;
  // Root can list a folder that has no permission bits, while other users cannot. An error here
  // therefore means the checks work in this process.
  std::filesystem::directory_iterator it(probe.Path("closed"), ec);
  if (ec) return false;  // already unprivileged
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string cmd =
      "TOLV_TEST_UNPRIVILEGED=1 setpriv --reuid=65534 --regid=65534 --clear-groups '" + self +
      "' --gtest_filter=" + test + " >/dev/null 2>&1";
  // The rerun's output is discarded, so its exit status is what fails the test here. True tells
  // the caller to return, as the body was left to that process.
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << "as nobody: " << cmd;
  return true;
}

TEST(DirectoryTest, UnreadableDirectory) {
  if (RunAsNobody("DirectoryTest.UnreadableDirectory")) return;
  TestTree t;
  t.File("open/f");
  t.File("sub/secret");
  t.Chmod("sub", std::filesystem::perms::none);
  auto d = NewDirectory(t.Root(), Quiet());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(),
            "failed to walk directory files: access denied to path sub, open " + t.Path("sub") +
                ": permission denied. You can either fix the permissions for this path or use "
                ".gitignore or "
                ".dockerignore to ignore this path");

  // Excluded, the same directory is passed over.
  t.File(".gitignore", "sub\n");
  // No exception reaches below "sub", so the walk need not open it and its missing permissions no
  // longer matter.
  auto ok = NewDirectory(t.Root(), Quiet());
  ASSERT_TRUE(ok.ok()) << ok.error().message();
  EXPECT_THAT(ok->RelativeFileNames(), ElementsAre(".gitignore", "open", "open/f"));
}

}  // namespace
}  // namespace deployments
