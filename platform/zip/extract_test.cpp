/*
 * Builds small archives in memory, unpacks them into fresh temporary folders and checks the
 * resulting tree, file contents, permission bits and error text. The tests go through Unpack,
 * which opens the bytes as a Reader and hands it to ExtractAll. Refusals that follow from the
 * entry list or from what is already in the destination must leave the target as it was. Failures
 * met while data is being written leave the entries written earlier in place. A second folder
 * beside the target shows whether anything escaped.
 */
#include "platform/zip/extract.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/zip/zip_test_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zip {
namespace {

namespace sfs = std::filesystem;
using testsupport::Tree;
using ziptest::Entry;

// A destination folder with a sibling that must stay untouched.
struct Places {
  // Declared first because members are initialised in this order, and the two paths below are
  // built from tmp.path().
  testsupport::TempDir tmp;
  std::string target = tmp.path() + "/target";
  std::string outside = tmp.path() + "/outside";
  // Both folders exist before a test starts. create_directory throws on failure, so a broken setup
  // cannot pass for an empty tree.
  Places() {
    sfs::create_directory(target);
    sfs::create_directory(outside);
  }
};

// Errors from opening and from unpacking come back the same way, so a test need not know which
// stage refused the archive.
errors::Error Unpack(const std::string& archive, const std::string& target,
                     ExtractOptions options = {}) {
  auto r = Reader::Open(StringSource(archive));
  if (!r.ok()) return r.error();
  return ExtractAll(*r, target, options);
}

// Dereferences the result unchecked, so call it only for a file the test has good reason to
// expect.
std::string Read(const std::string& path) { return *fs::ReadFile(path); }

// The root is matched as a whole path element. The folder go-api-quickstart-masterpiece/ begins
// with the same characters, but a "p" follows where the slash would be, so it keeps its name.
TEST(ExtractTest, RootFolderIsTakenOffAndOneLinePerFile) {
  Places p;
  // Captured by reference in the callback, so it has to outlive the Unpack call.
  std::vector<std::string> told;
  ExtractOptions o{.root = "go-api-quickstart-master",
                   .on_file = [&](const std::string& path) { told.push_back(path); }};
  auto err = Unpack(ziptest::Build({
                        Entry::Folder("go-api-quickstart-master/"),
                        Entry::File("go-api-quickstart-master/README.md", "# Go API\n"),
                        Entry::Folder("go-api-quickstart-master/cmd/"),
                        Entry::File("go-api-quickstart-master/cmd/main.go", "package main\n"),
                        // Not under the root: kept whole.
                        Entry::File("LICENSE", "MIT\n"),
                        Entry::Folder("go-api-quickstart-masterpiece/"),
                    }),
                    p.target, o);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Tree(p.target), (std::vector<std::string>{"LICENSE", "README.md", "cmd/", "cmd/main.go",
                                                      "go-api-quickstart-masterpiece/"}));
  EXPECT_EQ(Read(p.target + "/cmd/main.go"), "package main\n");
  // The callback follows the order of the archive, which puts LICENSE last although it sorts first
  // in the tree. Folders are not reported.
  EXPECT_EQ(told, (std::vector<std::string>{p.target + "/README.md", p.target + "/cmd/main.go",
                                            p.target + "/LICENSE"}));
}

// The root is recognised and taken off across backslashes too: root\src\app.js lands at
// src/app.js, and the entry for the root itself leaves nothing in the tree.
TEST(ExtractTest, BackslashesSeparate) {
  Places p;
  auto err = Unpack(ziptest::Build({
                        Entry::Folder("root\\"),
                        Entry::Folder("root\\src\\"),
                        Entry::File("root\\src\\app.js", "js"),
                    }),
                    p.target, {.root = "root"});
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Tree(p.target), (std::vector<std::string>{"src/", "src/app.js"}));
}

#ifndef _WIN32
// Only the permission bits are kept; the umask applies as to any new file.
TEST(ExtractTest, ModesLoseSetIdAndStickyBits) {
  Places p;
  // The umask belongs to the whole process. Zero lets the modes on disk show exactly what the
  // unpacking asked for.
  const mode_t before = ::umask(0);
  // The first three modes carry a bit above 0777. Masked with 0777, 01777 becomes 0777, 04755
  // becomes 0755 and 02750 becomes 0750.
  auto err = Unpack(ziptest::Build({
                        Entry::Folder("bin/", 01777),
                        Entry::File("bin/setuid", "x", 04755),
                        Entry::File("bin/setgid", "x", 02750),
                        Entry::File("bin/private", "x", 0600),
                    }),
                    p.target);
  ::umask(022);
  // With a umask of 022 the recorded 0777 ends as 0777 & ~022 = 0755.
  auto masked = Unpack(ziptest::Build({Entry::File("group-writable", "x", 0777)}), p.target);
  ::umask(before);
  // Asserted only after the umask is restored: a fatal assertion returns at once and would leave
  // the changed mask to the tests that follow.
  ASSERT_FALSE(err) << err.message();
  ASSERT_FALSE(masked) << masked.message();
  EXPECT_EQ(fs::Lstat(p.target + "/bin")->perm, 0777u);
  EXPECT_EQ(fs::Lstat(p.target + "/bin/setuid")->perm, 0755u);
  EXPECT_EQ(fs::Lstat(p.target + "/bin/setgid")->perm, 0750u);
  EXPECT_EQ(fs::Lstat(p.target + "/bin/private")->perm, 0600u);
  EXPECT_EQ(fs::Lstat(p.target + "/group-writable")->perm, 0755u);
}
#endif

// Hostile archives: each is refused before anything is written, inside the
// destination or out of it.
TEST(ExtractTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  // Lives through the whole test because the absolute names in the table are built once, before
  // any case has folders of its own.
  Places probe;
  const std::string outside_abs = probe.outside;  // an absolute name that exists
  Entry lying_bomb = Entry::File("root/zeros", std::string(4 << 20, '\0'));
  // Only the recorded size is changed. 1000 passes the total limit of 1 << 20, so the 4194304 real
  // bytes have to be caught while they are being unpacked.
  lying_bomb.size = 1000;
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::string error;
  };
  // Puts the hostile entry behind two sound ones. An empty target then proves that the whole list
  // was checked before ok.txt was written.
  auto with_first = [](Entry hostile) {
    return std::vector<Entry>{Entry::Folder("root/"), Entry::File("root/ok.txt", "fine"),
                              std::move(hostile)};
  };
  // Messages spell names as the archive does, with control characters escaped: a line feed shows
  // as \x0a, a tab as \x09. The name with a NUL is given its length of 14, since a plain literal
  // would end at the NUL.
  const std::vector<Case> cases = {
      {"zip slip", with_first(Entry::File("root/../../outside/evil", "x")),
       "refusing to unpack root/../../outside/evil: its path has a \"..\" element"},
      {"zip slip without root", with_first(Entry::File("../outside/evil", "x")),
       "refusing to unpack ../outside/evil: its path has a \"..\" element"},
      {"dot-dot that stays inside", with_first(Entry::File("root/a/../ok2", "x")),
       "refusing to unpack root/a/../ok2: its path has a \"..\" element"},
      {"absolute", with_first(Entry::File(outside_abs + "/evil", "x")),
       "refusing to unpack " + outside_abs + "/evil: its path is absolute"},
      {"absolute after the root", with_first(Entry::File("root/" + outside_abs + "/evil", "x")),
       "refusing to unpack root/" + outside_abs + "/evil: its path is absolute"},
      {"backslash slip", with_first(Entry::File("root\\..\\..\\outside\\evil", "x")),
       "refusing to unpack root\\..\\..\\outside\\evil: its path has a \"..\" element"},
      {"backslash absolute", with_first(Entry::File("\\outside\\evil", "x")),
       "refusing to unpack \\outside\\evil: its path is absolute"},
      {"drive letter", with_first(Entry::File("C:/outside/evil", "x")),
       "refusing to unpack C:/outside/evil: its path names a drive"},
      {"drive-relative", with_first(Entry::File("c:evil", "x")),
       "refusing to unpack c:evil: its path names a drive"},
      {"symlink", with_first(Entry::Symlink("root/link", outside_abs)),
       "refusing to unpack root/link: it is a symbolic link"},
      {"symlink then write through it",
       {Entry::Symlink("root/link", "../outside"), Entry::File("root/link/evil", "x")},
       "refusing to unpack root/link: it is a symbolic link"},
      {"fifo", with_first([] {
         Entry e = Entry::File("root/fifo", "");
         // The upper 16 bits of the external attributes are the Unix mode. Type 0010000 is neither
         // link, folder nor regular file, so ModeOf takes its default branch and sets
         // Kind::kOther.
         e.external = 0010644u << 16;
         return e;
       }()),
       "refusing to unpack root/fifo: it is neither a file nor a folder"},
      {"NUL in name", with_first(Entry::File(std::string("root/evil\0.txt", 14), "x")),
       "refusing to unpack root/evil\\x00.txt: its name holds a NUL byte"},
      {"bomb", with_first(Entry::File("root/zeros", std::string(4 << 20, '\0'))),
       "the archive unpacks to more than 1048576 bytes"},
      {"line feed and tab in a name", with_first(Entry::Symlink("root/a\nError: b\tc", "x")),
       "refusing to unpack root/a\\x0aError: b\\x09c: it is a symbolic link"},
      {"two files of one name",
       {Entry::File("root/a", "1"), Entry::File("root/b", "2"), Entry::File("root/a", "3")},
       "refusing to unpack root/a: another entry unpacks to the same path"},
      {"one name by two spellings", with_first(Entry::File("root/./ok.txt", "again")),
       "refusing to unpack root/./ok.txt: another entry unpacks to the same path"},
      {"a file, then a file below it",
       {Entry::File("root/a", "1"), Entry::File("root/a/b", "2")},
       "refusing to unpack root/a/b: a is a file of the archive"},
      {"a file below, then a file of the folder's name",
       {Entry::Folder("root/a/"), Entry::File("root/a/b", "2"), Entry::File("root/a", "1")},
       "refusing to unpack root/a: a folder of the archive has its path"},
      {"a file, then a folder of its name", with_first(Entry::Folder("root/ok.txt/")),
       "refusing to unpack root/ok.txt/: ok.txt is a file of the archive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Places p;
    // The limit is 1048576 bytes, while the plain bomb records 4 << 20 = 4194304. The recorded
    // sizes are enough to refuse it without unpacking any data.
    auto err = Unpack(ziptest::Build(c.entries), p.target, {.root = "root", .max_total = 1 << 20});
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_TRUE(Tree(p.target).empty());
    EXPECT_TRUE(Tree(p.outside).empty());
  }
  // Absolute names point into this folder and not into those of the single cases, so a write
  // through one of them would show up here.
  EXPECT_TRUE(Tree(probe.outside).empty());
  // A bomb whose record lies about its size is stopped at the recorded
  // size, and its part-file removed.
  Places p;
  auto err = Unpack(ziptest::Build(with_first(lying_bomb)), p.target,
                    {.root = "root", .max_total = 1 << 20});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "zip: entry root/zeros is larger than recorded");
  // Unlike the cases above, this failure comes during writing, so ok.txt, which precedes the bomb,
  // is already there and stays.
  EXPECT_EQ(Tree(p.target), std::vector<std::string>{"ok.txt"});
  EXPECT_TRUE(Tree(p.outside).empty());
}

// What is in the destination already is never replaced nor written
// through: the unpacking fails naming the path, before any entry is written.
TEST(ExtractTest, ExistingPathsAreLeftAlone) {
  struct Case {
    const char* name;
    // Returns void because ASSERT_FALSE expands to a plain return. A failure there leaves the
    // planting step, not the test around it.
    std::function<void(const Places&)> plant;
    std::vector<Entry> entries;
    std::string error;  // with TARGET for the destination
  };
  // The link planted at README.md dangles, since outside/victim does not exist. A check that
  // followed links would find nothing there, and the write would then create the victim.
  const std::vector<Case> cases = {
      {"file",
       [](const Places& p) { ASSERT_FALSE(fs::WriteFile(p.target + "/README.md", "mine", 0644)); },
       {Entry::File("README.md", "theirs")},
       "TARGET/README.md already exists"},
      {"link at the file's path",
       [](const Places& p) { sfs::create_symlink(p.outside + "/victim", p.target + "/README.md"); },
       {Entry::File("README.md", "theirs")},
       "TARGET/README.md already exists"},
      {"link to a folder on the way",
       [](const Places& p) { sfs::create_directory_symlink(p.outside, p.target + "/src"); },
       {Entry::File("src/evil", "x")},
       "refusing to write through the symbolic link TARGET/src"},
      {"link as a folder entry",
       [](const Places& p) { sfs::create_directory_symlink(p.outside, p.target + "/src"); },
       {Entry::Folder("src/"), Entry::File("src/evil", "x")},
       "refusing to write through the symbolic link TARGET/src"},
      {"link deeper on the way",
       [](const Places& p) {
         // A real folder comes before the link, so looking at the first path element alone is not
         // enough: each existing element on the way has to be examined.
         sfs::create_directory(p.target + "/a");
         sfs::create_directory_symlink(p.outside, p.target + "/a/b");
       },
       {Entry::Folder("a/b/c/"), Entry::File("a/b/c/evil", "x")},
       "refusing to write through the symbolic link TARGET/a/b"},
      {"file on the way",
       [](const Places& p) { ASSERT_FALSE(fs::WriteFile(p.target + "/cmd", "mine", 0644)); },
       {Entry::File("cmd/run.sh", "x")},
       "TARGET/cmd already exists and is not a folder"},
      {"file at a folder entry",
       [](const Places& p) { ASSERT_FALSE(fs::WriteFile(p.target + "/cmd", "mine", 0644)); },
       {Entry::Folder("cmd/")},
       "TARGET/cmd already exists and is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Places p;
    c.plant(p);
    // Taken after planting, so the comparison below covers the planted file or link as well as
    // anything newly made.
    const auto before = Tree(p.target);
    // A sound entry first: it is not written either.
    std::vector<Entry> entries = {Entry::File("first.txt", "1")};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    auto err = Unpack(ziptest::Build(entries), p.target);
    ASSERT_TRUE(err);
    std::string want = c.error;
    // Each error text in the table must contain the six-letter word TARGET; replace throws
    // std::out_of_range when find comes back empty-handed.
    want.replace(want.find("TARGET"), 6, p.target);
    EXPECT_EQ(err.message(), want);
    EXPECT_EQ(Tree(p.target), before);
    EXPECT_TRUE(Tree(p.outside).empty());
    // symlink_status does not follow links, so the content is read only where a regular file was
    // planted. Following the dangling link would make Read dereference a failed result.
    if (sfs::is_regular_file(sfs::symlink_status(p.target + "/README.md"))) {
      EXPECT_EQ(Read(p.target + "/README.md"), "mine");
    }
  }
  // An existing folder is fine to unpack into.
  Places p;
  sfs::create_directory(p.target + "/src");
  auto err = Unpack(ziptest::Build({Entry::Folder("src/"), Entry::File("src/a", "a")}), p.target);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Read(p.target + "/src/a"), "a");
}

// A file needs its folder: one that no earlier entry made fails with the
// file's creation error, after the files before it were written.
TEST(ExtractTest, FileWithoutItsFolderFails) {
  Places p;
  // No entry names sub/ and it is not on disk either. The unpacking makes no parent folder on its
  // own, so opening sub/second fails.
  auto err =
      Unpack(ziptest::Build({Entry::File("first", "1"), Entry::File("sub/second", "2")}), p.target);
  ASSERT_TRUE(err);
  EXPECT_TRUE(fs::IsNotExist(err)) << err.message();
  EXPECT_NE(err.message().find(p.target + "/sub/second"), std::string::npos) << err.message();
  // The missing folder is noticed only when its file is opened, so first has already been written
  // and is kept.
  EXPECT_EQ(Tree(p.target), std::vector<std::string>{"first"});
}

// A name far deeper than any path the system takes: the folders are made as
// deep as they can be, the file fails with its creation error, and the
// unpacking ends instead of trying every deeper level again from the top
// (which took hours at this depth).
TEST(ExtractTest, NameDeeperThanThePathLimitEnds) {
  Places p;
  std::string deep;
  // 20000 rounds of two characters give a name of 40000 bytes, which still fits the 16-bit name
  // length of a zip record (at most 65535).
  for (int i = 0; i < 20000; ++i) deep += "a/";
  auto err = Unpack(ziptest::Build({Entry::Folder(deep), Entry::File(deep + "f", "x")}), p.target);
  ASSERT_TRUE(err);
  // Only the start of the message is compared, and only its length is printed on failure, because
  // it carries the very long path.
  EXPECT_TRUE(err.message().starts_with("open " + p.target + "/a/a/a/")) << err.message().size();
  EXPECT_TRUE(Tree(p.outside).empty());
}

// Data that fails its check takes its file away; the earlier files stay.
TEST(ExtractTest, CorruptEntryLeavesNoPartFile) {
  Places p;
  // 300000 bytes exceed the 64 KiB piece that Reader::Extract passes on at a time, so data reaches
  // the writer well before the checksum is compared.
  Entry bad = Entry::File("bad", std::string(300000, 'b'));
  // The sizes stay right, so the entry gets through every earlier check and fails at the last one.
  bad.crc32 = 42;
  auto err =
      Unpack(ziptest::Build({Entry::File("good", "g"), bad, Entry::File("later", "l")}), p.target);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "zip: checksum error in entry bad");
  // The entry named later is absent because the unpacking stops at the first error.
  EXPECT_EQ(Tree(p.target), std::vector<std::string>{"good"});
}

}  // namespace
}  // namespace zip
