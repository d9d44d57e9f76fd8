/*
 * Checks deploy bundles from the outside: trees are built on disk, recorded with NewDirectory,
 * packed with PackBundle and then read back by Python's tarfile, GNU tar, bsdtar and gzip. The
 * fixture packs one tree holding many kinds of entry before each of its tests, which share the
 * written bundle, its size and digest, and the captured error output. The standalone tests build
 * their own trees for device nodes, vanished files, hostile names, many large files and an empty
 * directory, and one drives CopyContent directly. Expected lists are in recorded order, so a
 * change of order fails too.
 */
#include "pkg/deployments/bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "pkg/deployments/testtree.h"
#include "tests/support/files.h"

namespace deployments {
namespace {

using testing::TestTree;
namespace fs = std::filesystem;

// Returns what the command wrote to standard output. A non-zero exit status fails the test but
// does not stop it, and the output read so far is still returned.
std::string Shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  EXPECT_EQ(pclose(p), 0) << cmd;
  return out;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and an empty string gives none.
std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A tree with every kind of entry the bundle carries.
class BundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The path has 60 + 1 + 60 + 1 + 150 = 272 characters. Its last component alone exceeds the
    // 100 bytes of a plain tar name field, so the archive must carry the name in an extended
    // header. The 120 characters of the link target do the same for the link field.
    long_name_ = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(150, 'f');
    long_target_ = std::string(120, 't');
    // The ignored file must be missing from the listings below, while .gitignore itself is packed.
    t_.File(".gitignore", "secret.key\n");
    t_.File("secret.key", "never read");
    t_.File("rw.txt", "hello\n");
    t_.File("ro.txt", "read only");
    t_.File("private.txt", "p");
    t_.File("all.sh", "#!/bin/sh\n");
    t_.File("empty");
    t_.File(long_name_, std::string(1000, 'L'));
    // The literal is split because a hex escape takes in all hex digits that follow: written
    // together, \xB8 would swallow the "de" after it.
    t_.File(
        "\xC3\xBC"
        "nic\xC3\xB8"
        "de.txt",
        "u");
    t_.Dir("dir");
    t_.Link("link", "rw.txt");
    t_.Link("longlink", long_target_);
    // Modes are set explicitly so the umask has no say. They exercise DeployedPerm, (perm & 0644)
    // | 0111: 0644 becomes 0755, 0444 becomes 0555, 0600 becomes 0711, and 0777 loses the write
    // bits of group and others to become 0755.
    t_.Chmod("rw.txt", fs::perms(0644));
    t_.Chmod("ro.txt", fs::perms(0444));
    t_.Chmod("private.txt", fs::perms(0600));
    t_.Chmod("all.sh", fs::perms(0777));
    t_.Chmod("dir", fs::perms(0755));
    ASSERT_TRUE(t_.Sh("mkfifo -m 644 pipe"));
    // The socket is bound by a relative name, as socket addresses hold only a short path and the
    // tree's full path might not fit.
    ASSERT_TRUE(t_.Sh("python3 -c \"import socket; socket.socket(socket.AF_UNIX).bind('sock')\""));
    // Every entry gets the same time with a fraction of a second; the link
    // times are set through touch -h.
    ASSERT_TRUE(t_.Sh("find . -mindepth 1 -exec touch -h -d '2023-11-14 22:13:20.75 UTC' {} +"));
    auto d = NewDirectory(t_.Root(), ios_);
    ASSERT_TRUE(d.ok()) << d.error().message();
    auto b = PackBundle(*d, ios_, 3);
    ASSERT_TRUE(b.ok()) << b.error().message();
    // The bundle lies beside the tree, not in it, so it never becomes part of what is compared
    // with the tree.
    bundle_path_ = t_.Root() + ".tgz";
    // The stream is a temporary, closed at the end of the statement, so the programs started later
    // find the whole file.
    std::ofstream(bundle_path_, std::ios::binary) << b->Bytes();
    md5_ = b->MD5Base64();
    size_ = b->size();
  }
  void TearDown() override { std::remove(bundle_path_.c_str()); }

  TestTree t_;
  std::string long_name_, long_target_, bundle_path_, md5_;
  size_t size_ = 0;
  iostreams::TestIOStreams ios_;
};

// Python prints the size and digest of the file first, then one line per entry with its header
// fields and the start of its content's MD5.
TEST_F(BundleTest, PythonTarfileSeesExactHeaders) {
  const char* script = R"PY(
import base64, hashlib, sys, tarfile
data = open(sys.argv[1], 'rb').read()
print(len(data), base64.b64encode(hashlib.md5(data).digest()).decode())
with tarfile.open(sys.argv[1], 'r:gz') as tf:
    for ti in tf:
        body = tf.extractfile(ti).read() if ti.isreg() else b''
        print('|'.join([ti.name, ti.type.decode(), oct(ti.mode), str(ti.uid), str(ti.gid),
                        ti.uname, ti.gname, str(ti.mtime), ti.linkname, str(ti.size),
                        hashlib.md5(body).hexdigest()[:8], str(int(ti.devmajor)), str(int(ti.devminor))]))
)PY";
  std::ofstream(t_.Root() + ".py") << script;
  auto lines = Lines(Shell("python3 '" + t_.Root() + ".py' '" + bundle_path_ + "'"));
  std::remove((t_.Root() + ".py").c_str());
  ASSERT_FALSE(lines.empty());
  // Python computes both values from the file on disk, independently of the hashing done while the
  // bundle was collected.
  EXPECT_EQ(lines[0], std::to_string(size_) + " " + md5_);
  // These are uid, gid, the empty user and group names, and the time shared by all entries. The
  // .75 seconds set in SetUp are gone, as the packer takes whole seconds.
  const std::string t = "|0|0|||1700000000|";
  // Fields are name, type, mode, the common part, link target, size, digest, and device numbers.
  // Entries without content share the digest of no bytes. secret.key and sock must not appear, and
  // the name starting with a byte above ASCII comes last.
  std::vector<std::string> want = {
      ".gitignore|0|0o100755" + t + "|11|ebebc2ec|0|0",
      "all.sh|0|0o100755" + t + "|10|3e2b31c7|0|0",
      // tarfile shows directory names without their trailing '/'
      std::string(60, 'd') + "|5|0o40755" + t + "|0|d41d8cd9|0|0",
      std::string(60, 'd') + "/" + std::string(60, 'e') + "|5|0o40755" + t + "|0|d41d8cd9|0|0",
      long_name_ + "|0|0o100755" + t + "|1000|" +
          Shell("printf %01000d 0 | tr 0 L | md5sum | cut -c1-8").substr(0, 8) + "|0|0",
      "dir|5|0o40755" + t + "|0|d41d8cd9|0|0",
      "empty|0|0o100755" + t + "|0|d41d8cd9|0|0",
      "link|2|0o120755" + t + "rw.txt|0|d41d8cd9|0|0",
      "longlink|2|0o120755" + t + long_target_ + "|0|d41d8cd9|0|0",
      "pipe|6|0o10755" + t + "|0|d41d8cd9|0|0",
      "private.txt|0|0o100711" + t + "|1|83878c91|0|0",
      "ro.txt|0|0o100555" + t + "|9|" +
          Shell("printf 'read only' | md5sum | cut -c1-8").substr(0, 8) + "|0|0",
      "rw.txt|0|0o100755" + t + "|6|b1946ac9|0|0",
      "\xC3\xBC"
      "nic\xC3\xB8"
      "de.txt|0|0o100755" +
          t + "|1|7b774eff|0|0",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), want);
}

TEST_F(BundleTest, GnuTarAndBsdtarReadNamesTypesAndModes) {
  // The UTF-8 locale and literal quoting keep the non-ASCII name as raw bytes, so it can be
  // compared directly.
  auto gnu =
      Lines(Shell("LC_ALL=C.UTF-8 tar --numeric-owner --quoting-style=literal --full-time -tvzf '" +
                  bundle_path_ + "'"));
  auto bsd = Lines(Shell("LC_ALL=C.UTF-8 bsdtar -tvf '" + bundle_path_ + "'"));
  // The counts are asserted because the indexes below would otherwise run past the end. They
  // follow the order of the Python test: 0 is .gitignore, 4 the long name, 7 and 8 the links, 13
  // the non-ASCII name.
  ASSERT_EQ(gnu.size(), 14u);
  ASSERT_EQ(bsd.size(), 14u);
  EXPECT_THAT(gnu[0], ::testing::StartsWith("-rwxr-xr-x 0/0"));
  EXPECT_THAT(gnu[0], ::testing::HasSubstr(" .gitignore"));
  EXPECT_THAT(gnu[4], ::testing::EndsWith(" " + long_name_));
  EXPECT_THAT(gnu[7], ::testing::StartsWith("lrwxr-xr-x 0/0"));
  EXPECT_THAT(gnu[7], ::testing::EndsWith(" link -> rw.txt"));
  EXPECT_THAT(gnu[8], ::testing::EndsWith(" longlink -> " + long_target_));
  EXPECT_THAT(gnu[9], ::testing::StartsWith("prwxr-xr-x 0/0"));
  EXPECT_THAT(gnu[10], ::testing::StartsWith("-rwx--x--x 0/0"));
  EXPECT_THAT(gnu[11], ::testing::StartsWith("-r-xr-xr-x 0/0"));
  EXPECT_THAT(gnu[13], ::testing::EndsWith(" \xC3\xBC"
                                           "nic\xC3\xB8"
                                           "de.txt"));
  EXPECT_THAT(gnu[2], ::testing::StartsWith("drwxr-xr-x 0/0"));
  // GNU tar shows the slash that the packer appends to directory names, which tarfile hides.
  EXPECT_THAT(gnu[5], ::testing::EndsWith(" dir/"));
  EXPECT_THAT(gnu[0], ::testing::HasSubstr(" 2023-11-14 22:13:20 "));
  EXPECT_THAT(bsd[4], ::testing::EndsWith(" " + long_name_));
  EXPECT_THAT(bsd[8], ::testing::EndsWith(" longlink -> " + long_target_));
  EXPECT_THAT(bsd[10], ::testing::StartsWith("-rwx--x--x  0 0 "));
  EXPECT_THAT(bsd[13], ::testing::EndsWith(" \xC3\xBC"
                                           "nic\xC3\xB8"
                                           "de.txt"));
  // The contents come out as they went in.
  std::string out = t_.Root() + ".out";
  Shell("mkdir '" + out + "' && tar -xzf '" + bundle_path_ + "' -C '" + out + "' && cat '" + out +
        "/rw.txt' '" + out + "/" + long_name_ + "' > /dev/null");
  EXPECT_EQ(testsupport::ReadFile(out + "/rw.txt"), "hello\n");
  std::error_code ec;
  // With an error code passed, a failed cleanup does not throw and so cannot fail the test.
  fs::remove_all(out, ec);
  // gzip checks the stream's checksum and length here, apart from the tar layer.
  EXPECT_EQ(Shell("gzip -t '" + bundle_path_ + "' && echo ok"), "ok\n");
}

TEST_F(BundleTest, SocketIsLeftOutWithALine) {
  // The line was written while SetUp packed the tree. Comparing the whole text also shows that no
  // other entry caused a message.
  EXPECT_EQ(ios_.ErrText(),
            "failed to pack sock, left out of the bundle: a socket cannot be packed\n");
}

TEST(BundlePackTest, DevicesAndLinksToThem) {
  TestTree t;
  // Making device nodes usually takes privileges, so the test is skipped where mknod fails. Major
  // and minor differ in both nodes, so swapped numbers would show.
  if (!t.Sh("mknod cdev c 1 3 2>/dev/null && mknod bdev b 7 0 && chmod 600 cdev bdev")) {
    GTEST_SKIP() << "no device nodes can be made here";
  }
  // Following this link would block the packer on the pipe forever.
  ASSERT_TRUE(t.Sh("mkfifo pipe && ln -s pipe to-pipe && ln -s cdev to-cdev"));
  iostreams::TestIOStreams ios;
  auto d = NewDirectory(t.Root(), ios);
  ASSERT_TRUE(d.ok());
  auto b = PackBundle(*d, ios);
  ASSERT_TRUE(b.ok());
  std::string path = t.Root() + ".tgz";
  std::ofstream(path, std::ios::binary) << b->Bytes();
  auto lines =
      Lines(Shell("python3 -c \"import sys, tarfile\n"
                  "for ti in tarfile.open(sys.argv[1]):\n"
                  "  print(ti.name, ti.type.decode(), oct(ti.mode), ti.devmajor, ti.devminor, "
                  "ti.linkname)\" '" +
                  path + "'"));
  std::remove(path.c_str());
  // Mode 0600 becomes 0711 for devices as for files. The links carry no device numbers, as the
  // link itself is packed and not its target. Lines without a target end in the space that print
  // puts before the empty field.
  EXPECT_THAT(lines, ::testing::ElementsAre("bdev 4 0o60711 7 0 ", "cdev 3 0o20711 1 3 ",
                                            "pipe 6 0o10755 0 0 ", "to-cdev 2 0o120755 0 0 cdev",
                                            "to-pipe 2 0o120755 0 0 pipe"));
  EXPECT_EQ(ios.ErrText(), "");
}

TEST(BundlePackTest, PathGoneBeforePackingIsLeftOut) {
  TestTree t;
  t.File("a", "1");
  t.File("b", "2");
  iostreams::TestIOStreams ios;
  auto d = NewDirectory(t.Root(), ios);
  ASSERT_TRUE(d.ok());
  // Removed after the directory was recorded, so the packer still asks for the path and its Lstat
  // fails. Packing must succeed all the same and keep b.
  std::filesystem::remove(t.Path("a"));
  auto b = PackBundle(*d, ios);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(ios.ErrText(), "failed to pack a, left out of the bundle: lstat " + t.Path("a") +
                               ": no such file or directory\n");
  std::string path = t.Root() + ".tgz";
  std::ofstream(path, std::ios::binary) << b->Bytes();
  EXPECT_EQ(Shell("tar -tzf '" + path + "'"), "b\n");
  std::remove(path.c_str());
}

TEST(BundlePackTest, FileNamesInDiagnosticsCannotDriveTheTerminal) {
  TestTree t;
  // The name holds raw terminal sequences: one sets the window title, the other clears the screen.
  const std::string name = "a\x1b]0;owned\x07\x1b[2J";
  t.File(name, "1");
  iostreams::TestIOStreams ios;
  ios.SetColor(false, true);
  auto d = NewDirectory(t.Root(), ios);
  ASSERT_TRUE(d.ok());
  std::filesystem::remove(t.Path(name));
  ASSERT_TRUE(PackBundle(*d, ios).ok());
  // A raw string, so the backslashes are ordinary characters: the name must come out as visible
  // text. The colour codes around the message are real escapes, which shows that only the name is
  // escaped.
  const std::string shown = R"(a\x1b]0;owned\x07\x1b[2J)";
  EXPECT_EQ(ios.ErrText(), "\x1b[33mfailed to pack " + shown + ", left out of the bundle: lstat " +
                               t.Root() + "/" + shown + ": no such file or directory\n\x1b[0m");
}

TEST(BundlePackTest, ContentShorterOrLongerThanDeclared) {
  // Equal lengths give no message. Two bytes for a declared four are padded with two zeros, and
  // six are cut to four once the probe read finds a fifth. The padded string is built with its
  // length, since it would otherwise end at the first zero.
  struct {
    std::string content;
    int64_t declared;
    std::string stored, message;
  } cases[] = {
      {"abc", 3, "abc", ""},
      {"ab", 4, std::string("ab\0\0", 4),
       "f shrank while it was packed; its last 2 bytes are zeros in the bundle"},
      {"abcdef", 4, "abcd", "f grew while it was packed; only its first 4 bytes are in the bundle"},
  };
  for (auto& c : cases) {
    io::StringWriter sink;
    tar::Writer tw(sink);
    tar::Header h;
    h.name = "f";
    h.size = c.declared;
    ASSERT_TRUE(tw.WriteHeader(h).ok());
    io::StringReader content(c.content);
    iostreams::TestIOStreams ios;
    ASSERT_TRUE(CopyContent(tw, content, "f", ios).ok());
    ASSERT_TRUE(tw.Close().ok());  // the entry is complete
    // A short name and a small size need just one 512-byte header block, so the content starts
    // right behind it.
    EXPECT_EQ(sink.str().substr(512, c.stored.size()), c.stored);
    EXPECT_EQ(ios.ErrText(), c.message.empty() ? "" : c.message + "\n");
  }
}

// Large files between small ones, more than may be open ahead at once and
// across the compressor's blocks: every entry still in order and whole.
TEST(BundlePackTest, LargeFilesBetweenSmallOnesComeOutWhole) {
  TestTree t;
  // This makes 80 files, above the limit of 64 left open ahead. Each big one is 1 MiB plus 1 to 40
  // bytes, never a multiple of 512, so its entry needs padding. Numbering from 100 keeps the names
  // equally long.
  for (int i = 0; i < 40; ++i) {
    std::string big((1 << 20) + 1 + i, static_cast<char>('a' + i % 26));
    big[static_cast<size_t>(i)] = '#';  // no two alike
    t.File("big" + std::to_string(100 + i), big);
    t.File("small" + std::to_string(100 + i), std::to_string(i));
  }
  iostreams::TestIOStreams ios;
  auto d = NewDirectory(t.Root(), ios);
  ASSERT_TRUE(d.ok());
  auto b = PackBundle(*d, ios, 3);
  ASSERT_TRUE(b.ok()) << b.error().message();
  EXPECT_EQ(ios.ErrText(), "");
  std::string path = t.Root() + ".tgz", out = t.Root() + ".out";
  std::ofstream(path, std::ios::binary) << b->Bytes();
  // diff exits non-zero on a difference, so "same" is printed only when extraction worked and both
  // trees match.
  EXPECT_EQ(Shell("mkdir '" + out + "' && tar -xzf '" + path + "' -C '" + out + "' && diff -r '" +
                  t.Root() + "' '" + out + "' && echo same"),
            "same\n");
  std::vector<std::string> listed = Lines(Shell("tar -tzf '" + path + "'"));
  // The comparison of trees cannot see the order of entries, so the listing is checked against the
  // recorded order.
  EXPECT_EQ(listed, d->RelativeFileNames());
  std::filesystem::remove_all(out);
  std::remove(path.c_str());
}

TEST(BundlePackTest, EmptyDirectoryGivesAnEmptyArchive) {
  TestTree t;
  iostreams::TestIOStreams ios;
  auto d = NewDirectory(t.Root(), ios);
  ASSERT_TRUE(d.ok());
  // With no paths the readers find nothing to take and the loop never runs, yet closing the
  // archive must still yield a valid bundle.
  auto b = PackBundle(*d, ios, 1);
  ASSERT_TRUE(b.ok());
  std::string path = t.Root() + ".tgz";
  std::ofstream(path, std::ios::binary) << b->Bytes();
  EXPECT_EQ(Shell("tar -tzf '" + path + "' | wc -l"), "0\n");
  // The 16 bytes of an MD5 make 24 Base64 characters with padding, for an empty archive too.
  EXPECT_EQ(b->MD5Base64().size(), 24u);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace deployments
