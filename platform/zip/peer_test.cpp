// Archives written by other programs read back exactly: Info-ZIP zip and
// python3's zipfile, with their own choices of methods, attributes, data
// descriptors and extra fields. Each is skipped when its program is absent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/zip/extract.h"
#include "tests/support/temp_dir.h"

namespace zip {
namespace {

namespace sfs = std::filesystem;

// True only for exit status 0. Callers wrap paths in single quotes for the shell, so a path must
// not contain one itself.
bool Sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// The defaulted comparison lets two whole trees be compared as maps, content and permission bits
// together.
struct Node {
  std::string data;  // "/" for a folder
  uint32_t perm;
  bool operator==(const Node&) const = default;
};

// Keys are relative to dir, so trees in different places compare equal. The folder dir itself has
// no entry, and its own mode is therefore not compared.
std::map<std::string, Node> Snapshot(const std::string& dir) {
  std::map<std::string, Node> out;
  for (const auto& e : sfs::recursive_directory_iterator(dir)) {
    const std::string rel = sfs::relative(e.path(), dir).generic_string();
    auto info = fs::Lstat(e.path().string());
    // Every file must be readable by the user running the test, since the read result is
    // dereferenced unchecked.
    out[rel] = {info->IsDir() ? "/" : *fs::ReadFile(e.path().string()), info->perm};
  }
  return out;
}

// Returns void for the sake of the assertion. A failure is recorded and leaves Write alone;
// MakeTree goes on with its next file.
void Write(const std::string& path, const std::string& data, int mode) {
  ASSERT_FALSE(fs::WriteFile(path, data, mode));
}

// A tree with what archivers treat differently: empty and binary files,
// data that compresses and data that does not, nested folders, execute
// and read-only bits, a name with blanks and non-ASCII letters.
void MakeTree(const std::string& dir) {
  sfs::create_directories(dir + "/src/nested");
  sfs::create_directory(dir + "/empty-folder");
  std::string binary;
  uint32_t x = 12345;
  for (int i = 0; i < 200000; ++i) {
    // A linear congruential generator with a fixed seed gives the same bytes in each run; unsigned
    // arithmetic simply wraps at 2^32. The top byte is taken because the low bits of such a
    // generator repeat after short periods.
    x = x * 1103515245 + 12345;
    binary += static_cast<char>(x >> 24);
  }
  Write(dir + "/README.md", "# Starter\n", 0644);
  Write(dir + "/empty", "", 0644);
  Write(dir + "/random.bin", binary, 0644);
  // 500004 bytes that shrink to very little: the unpacked side needs several 64 KiB buffers while
  // the compressed input fits in one.
  Write(dir + "/src/text.txt", std::string(500000, 'q') + "end\n", 0644);
  Write(dir + "/src/run.sh", "#!/bin/sh\necho hi\n", 0755);
  Write(dir + "/src/nested/read-only", "frozen", 0444);
  Write(dir + "/src/nested/caf\xc3\xa9 menu.txt", "coffee", 0640);
}

// Reads the archive from disk through OpenFile, whereas the in-memory tests use StringSource. The
// Reader takes over the source and keeps it for as long as it extracts.
errors::Error UnpackFile(const std::string& archive, const std::string& target,
                         const std::string& root) {
  auto src = OpenFile(archive);
  if (!src.ok()) return src.error();
  auto r = Reader::Open(std::move(*src));
  if (!r.ok()) return r.error();
  return ExtractAll(*r, target, {.root = root});
}

class PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before MakeTree, so that the source files get their full modes. With a mask of
    // 022, the 0666 expected for an MS-DOS entry would also end as 0644.
    saved_umask_ = ::umask(0);
    MakeTree(src_);
  }
  // GoogleTest runs this after a failed or skipped test body too, so the mask is put back in those
  // cases as well.
  void TearDown() override { ::umask(saved_umask_); }

  testsupport::TempDir tmp_;
  std::string src_ = tmp_.path() + "/starter-master";
  // Not made by SetUp: each test creates it, and those with several archives empty it in between.
  std::string target_ = tmp_.path() + "/target";
  mode_t saved_umask_ = 0;
};

TEST_F(PeerTest, InfoZipArchivesReadBackExactly) {
  if (!Sh("command -v zip >/dev/null 2>&1")) GTEST_SKIP() << "zip is not installed";
  // -X leaves out the extra attributes; one archive with them, one without,
  // one streamed (data descriptors) and one stored only.
  const struct {
    const char* name;
    const char* flags;
  } cases[] = {{"default", "-r"}, {"no extras", "-r -X"}, {"stored", "-r -0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = tmp_.path() + "/a.zip";
    // Given an existing archive, zip updates it instead of starting afresh, so the last round's
    // file has to go first.
    sfs::remove(archive);
    sfs::remove_all(target_);
    sfs::create_directory(target_);
    // Run from the parent folder so that entry names begin with starter-master/, the root that is
    // taken off again.
    ASSERT_TRUE(Sh("cd '" + tmp_.path() + "' && zip -q " + c.flags + " a.zip starter-master"));
    auto err = UnpackFile(archive, target_, "starter-master");
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(Snapshot(target_), Snapshot(src_));
  }
  // Streamed to a pipe, zip cannot seek back: data descriptors follow the
  // data.
  sfs::remove_all(target_);
  sfs::create_directory(target_);
  // -fz- keeps zip from writing zip64 records, which Reader::Open refuses. The shell reports the
  // status of cat, the last command of the pipe, so a failing zip would only show when the archive
  // is opened.
  ASSERT_TRUE(Sh("cd '" + tmp_.path() + "' && zip -q -r -fz- - starter-master | cat > s.zip"));
  auto err = UnpackFile(tmp_.path() + "/s.zip", target_, "starter-master");
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Snapshot(target_), Snapshot(src_));
}

// zip -y stores a link as a link: refused before anything is unpacked.
TEST_F(PeerTest, InfoZipSymlinksAreRefused) {
  if (!Sh("command -v zip >/dev/null 2>&1")) GTEST_SKIP() << "zip is not installed";
  // Without -y zip would follow the link and store what it points to. The link is added after
  // SetUp so that the other tests get a tree without one.
  sfs::create_symlink("/etc", src_ + "/src/etc");
  ASSERT_TRUE(Sh("cd '" + tmp_.path() + "' && zip -q -r -y l.zip starter-master"));
  sfs::create_directory(target_);
  auto err = UnpackFile(tmp_.path() + "/l.zip", target_, "starter-master");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "refusing to unpack starter-master/src/etc: it is a symbolic link");
  EXPECT_TRUE(sfs::is_empty(target_));
}

TEST_F(PeerTest, PythonZipfileArchivesReadBackExactly) {
  if (!Sh("command -v python3 >/dev/null 2>&1")) GTEST_SKIP() << "python3 is not installed";
  const std::string script = tmp_.path() + "/make.py";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before python3 runs it. Its Unseekable class offers neither tell nor seek, and zipfile
  // then writes data descriptors after the data.
  std::ofstream(script) << R"(import os, sys, zipfile
src, out, method, stream = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] == "stream"
comp = zipfile.ZIP_DEFLATED if method == "deflated" else zipfile.ZIP_STORED

class Unseekable:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()

f = open(out, "wb")
with zipfile.ZipFile(Unseekable(f) if stream else f, "w", compression=comp) as z:
    base = os.path.dirname(src)
    for dirpath, dirnames, filenames in os.walk(src):
        dirnames.sort()
        z.write(dirpath, os.path.relpath(dirpath, base))
        for name in sorted(filenames):
            p = os.path.join(dirpath, name)
            z.write(p, os.path.relpath(p, base))
f.close()
)";
  const struct {
    const char* name;
    const char* args;
  } cases[] = {{"deflated", "deflated seek"},
               {"stored", "stored seek"},
               {"deflated, streamed", "deflated stream"},
               {"stored, streamed", "stored stream"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sfs::remove_all(target_);
    sfs::create_directory(target_);
    const std::string archive = tmp_.path() + "/p.zip";
    // The script opens its output with "wb", which truncates it, so the archive of the previous
    // round need not be removed.
    ASSERT_TRUE(Sh("python3 '" + script + "' '" + src_ + "' '" + archive + "' " + c.args));
    auto err = UnpackFile(archive, target_, "starter-master");
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(Snapshot(target_), Snapshot(src_));
  }
}

// Entries python3 writes as a Windows archiver would: no Unix mode, the
// read-only attribute alone.
TEST_F(PeerTest, PythonMSDOSEntriesTakeTheReadOnlyAttribute) {
  if (!Sh("command -v python3 >/dev/null 2>&1")) GTEST_SKIP() << "python3 is not installed";
  const std::string archive = tmp_.path() + "/dos.zip";
  // create_system 0 makes ModeOf skip the Unix mode and look at the attribute bits. 0x10 marks a
  // folder, and 0x21 has the read-only bit 0x01 that 0x20 lacks.
  ASSERT_TRUE(
      Sh("python3 -c '\n"
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
         "    for name, attr, data in ((\"w/\", 0x10, b\"\"), (\"w/rw.txt\", 0x20, "
         "b\"rw\"), (\"w/ro.txt\", 0x21, b\"ro\")):\n"
         "        i = zipfile.ZipInfo(name)\n"
         "        i.create_system = 0\n"
         "        i.external_attr = attr\n"
         "        z.writestr(i, data)\n"
         "' '" +
         archive + "'"));
  sfs::create_directory(target_);
  auto err = UnpackFile(archive, target_, "w");
  ASSERT_FALSE(err) << err.message();
  // The folder w is the root and is taken off, so only its two files remain: 0444 for the
  // read-only one and 0666 for the other.
  EXPECT_EQ(Snapshot(target_),
            (std::map<std::string, Node>{{"ro.txt", {"ro", 0444}}, {"rw.txt", {"rw", 0666}}}));
}

}  // namespace
}  // namespace zip
