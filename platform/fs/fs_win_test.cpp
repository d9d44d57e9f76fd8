// The Windows back-end of fs: wide paths, owner-only DACLs, atomic
// replacement, exclusive creation, hidden files and the metadata seam.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/utf8/utf16.h"
#include "tests/support/temp_dir.h"

namespace {

// fs takes UTF-8 while the system calls made directly in these tests take UTF-16, so paths cross
// over here.
std::wstring W(const std::string& s) { return utf8::Wide(s); }

// The listing is sorted because the file system promises no order, which lets a test compare a
// whole folder with one literal list. A folder that can't be read records a failure and gives an
// empty list, so the error result isn't dereferenced.
std::vector<std::string> Names(const std::string& dir) {
  auto names = fs::ReadDirNames(dir);
  EXPECT_TRUE(names.ok()) << names.error().message();
  if (!names.ok()) return {};
  std::sort(names->begin(), names->end());
  return *names;
}

// SIDs are compared as text such as S-1-5-18, which needs no care for the lifetime of the binary
// form. A failed conversion gives "?", which equals no real SID, so a comparison with an expected
// user fails. The system allocates the text, and it has to be released with LocalFree once Narrow
// has copied it.
std::string SidText(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  std::string out = utf8::Narrow(text);
  ::LocalFree(text);
  return out;
}

std::string CurrentUser() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  // The size of the token's user record varies with the SID, so it is asked for first: the call
  // without a buffer is expected to fail and only sets n.
  DWORD n = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  std::vector<unsigned char> buf(n);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buf.data(), n, &n));
  ::CloseHandle(token);
  // User.Sid points into buf itself, so it has to be turned into text before buf is destroyed.
  return SidText(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid);
}

// A copy of what the checks need from a DACL, so that the system's descriptor can be freed before
// anything is compared.
struct Dacl {
  // Set when the entries of the parent folder are kept from being inherited.
  bool is_protected = false;
  std::vector<std::string> allowed;  // the SIDs of the allowing entries
  int others = 0;                    // entries of other kinds
};

Dacl DaclOf(const std::string& path) {
  // acl will point inside the block that sd owns. Only sd is freed, and only after the loop has
  // read the last entry.
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  Dacl out;
  DWORD rc = ::GetNamedSecurityInfoW(W(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &acl, nullptr, &sd);
  EXPECT_EQ(rc, static_cast<DWORD>(ERROR_SUCCESS)) << path;
  if (rc != ERROR_SUCCESS) return out;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  out.is_protected = (control & SE_DACL_PROTECTED) != 0;
  // A null DACL, which grants everyone access, leaves the list empty just as a DACL without
  // entries does. Either way ExpectOwnerOnly fails, as it wants exactly one entry.
  for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!::GetAce(acl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
      // SidStart is only the first DWORD of the SID, whose remainder follows the struct in memory,
      // so its address is what serves as the PSID.
      out.allowed.push_back(SidText(reinterpret_cast<PSID>(&allowed->SidStart)));
    } else {
      ++out.others;
    }
  }
  ::LocalFree(sd);
  return out;
}

// wine keeps no DACL of its own: it answers from the Unix permissions it
// made the file with (the owner, always SYSTEM, and Everyone when others
// may read), and changes to an existing file's DACL are dropped.
bool UnderWine() {
  // Every Windows process has ntdll loaded, and GetModuleHandleW adds no reference, so there is
  // nothing to release. Only wine's copy exports this function.
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Passes only if the current user is the single allowed SID and no entry is of another kind. The
// lists are compared whole, so an entry for Administrators, or a second one for the same user,
// fails as well.
void ExpectOwnerOnly(const std::string& path) {
  SCOPED_TRACE(path);
  Dacl d = DaclOf(path);
  EXPECT_EQ(d.others, 0);
  if (UnderWine()) {
    std::vector<std::string> allowed = d.allowed;
    // Only the SYSTEM entry that wine adds by itself is forgiven. An entry for Everyone stays in
    // the list and still fails the comparison.
    std::erase(allowed, "S-1-5-18");  // SYSTEM
    EXPECT_EQ(allowed, std::vector<std::string>{CurrentUser()});
    return;
  }
  EXPECT_TRUE(d.is_protected) << "inherits from its folder";
  EXPECT_EQ(d.allowed, std::vector<std::string>{CurrentUser()});
}

// Moves the last-write time age_sec into the past. The backup flag is what lets CreateFileW open a
// folder as well as a file. A failed ASSERT here leaves only this function, and the calling test
// runs on.
void Age(const std::string& path, int age_sec) {
  HANDLE h = ::CreateFileW(W(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // FILETIME comes as two 32-bit halves. They are joined into one 64-bit number so that the
  // subtraction can borrow from the high half.
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  // The unit is 100 nanoseconds, ten million to a second: 3600 seconds become 36,000,000,000
  // units, more than 32 bits hold, hence the cast before multiplying.
  t.QuadPart -= static_cast<ULONGLONG>(age_sec) * 10000000ULL;
  FILETIME then;
  then.dwLowDateTime = t.LowPart;
  then.dwHighDateTime = t.HighPart;
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &then)) << path;
  ::CloseHandle(h);
}

TEST(FsWinTest, NonAsciiPathsRoundTripAsUtf8) {
  testsupport::TempDir t;
  // Two-byte, three-byte and four-byte (a surrogate pair in UTF-16) forms.
  const std::string folder = fs::Join(t.path(), "d\xC3\xA9j\xC3\xA0-\xE6\x97\xA5\xE6\x9C\xAC");
  const std::string name = "\xF0\x9F\x93\x84 notes \xE2\x82\xAC.txt";
  const std::string file = fs::Join(folder, name);
  // An fs error tests true when it holds a failure, so ASSERT_FALSE around a call means that it
  // has to succeed.
  ASSERT_FALSE(fs::MkdirAll(folder, 0755));
  ASSERT_FALSE(fs::WriteFile(file, "content", 0644));
  EXPECT_EQ(*fs::ReadFile(file), "content");
  EXPECT_EQ(Names(folder), std::vector<std::string>{name});
  // The system sees the same name in UTF-16, not the bytes as a code page.
  EXPECT_NE(::GetFileAttributesW((W(folder) + L"\\\U0001F4C4 notes \u20AC.txt").c_str()),
            INVALID_FILE_ATTRIBUTES);
  auto st = fs::Stat(file);
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(st->type, fs::FileType::kRegular);
  EXPECT_EQ(st->size, 7);
  const std::string moved = fs::Join(folder, "\xC3\xBC.txt");
  ASSERT_FALSE(fs::Rename(file, moved));
  EXPECT_EQ(Names(folder), std::vector<std::string>{"\xC3\xBC.txt"});
  ASSERT_FALSE(fs::WriteFileAtomic(moved, "new", 0600));
  EXPECT_EQ(*fs::ReadFile(moved), "new");
  ASSERT_FALSE(fs::Remove(moved));
  EXPECT_FALSE(fs::Exists(moved));
}

TEST(FsWinTest, AtomicWriteReplacesAnExistingFileWholeAndLeavesNoTemporary) {
  testsupport::TempDir t;
  const std::string p = fs::Join(t.path(), "upgrades");
  // The old text is longer than the new one, so writing in place without truncating would leave a
  // tail and fail the comparison.
  ASSERT_FALSE(fs::WriteFile(p, "old content that is longer", 0644));
  ASSERT_FALSE(fs::WriteFileAtomic(p, "new", 0600));
  EXPECT_EQ(*fs::ReadFile(p), "new");
  // A temporary left beside the target would show up as a second name.
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"upgrades"});
  ExpectOwnerOnly(p);
  // Again over the owner-only file, now shared, and over a hidden one.
  ASSERT_FALSE(fs::WriteFileAtomic(p, "shared", 0644));
  EXPECT_EQ(*fs::ReadFile(p), "shared");
  ASSERT_FALSE(fs::Hide(p));
  ASSERT_FALSE(fs::WriteFileAtomic(p, "again", 0644));
  EXPECT_EQ(*fs::ReadFile(p), "again");
  EXPECT_EQ(Names(t.path()), std::vector<std::string>{"upgrades"});
}

// The identity files and their folder must be readable by their owner only.
TEST(FsWinTest, OwnerOnlyModesBecomeAProtectedDaclOfTheUserAlone) {
  testsupport::TempDir t;
  // Neither of the two nested folders exists yet, so MkdirAll has to make both, and both are
  // checked.
  const std::string folder = fs::Join(fs::Join(t.path(), ".doran-tix"), "state");
  ASSERT_FALSE(fs::MkdirAll(folder, 0700));
  ExpectOwnerOnly(folder);
  ExpectOwnerOnly(fs::Dir(folder));  // the parents made on the way too
  const std::string identity = fs::Join(folder, "identity");
  ASSERT_FALSE(fs::WriteFileAtomic(identity, "{}", 0600));
  ExpectOwnerOnly(identity);
  const std::string plain = fs::Join(folder, "plain");
  ASSERT_FALSE(fs::WriteFile(plain, "x", 0600));
  ExpectOwnerOnly(plain);
  // A shared file lets others read.
  const std::string shared = fs::Join(t.path(), "shared");
  ASSERT_FALSE(fs::WriteFile(shared, "x", 0644));
  EXPECT_EQ(*fs::OwnedByUserOrAdmin(shared), true);
  // For a missing path the answer is an error, not a plain false.
  EXPECT_FALSE(fs::OwnedByUserOrAdmin(fs::Join(t.path(), "missing")).ok());
  // The modes read back as what was asked for, as far as Windows can tell.
  EXPECT_EQ(*fs::Mode(identity), 0600);
  EXPECT_EQ(*fs::Mode(folder), 0700);
  // The file was made with 0644 but reads back as 0666: the write bits for group and others can't
  // be told apart from the owner's here.
  EXPECT_EQ(*fs::Mode(shared), 0666);
  Dacl d = DaclOf(shared);
  EXPECT_FALSE(d.is_protected);
  EXPECT_NE(d.allowed, std::vector<std::string>{CurrentUser()});
}

TEST(FsWinTest, RewriteMakesASharedFileOwnerOnly) {
  if (UnderWine()) GTEST_SKIP() << "wine drops DACL changes of existing files";
  testsupport::TempDir t;
  const std::string shared = fs::Join(t.path(), "shared");
  ASSERT_FALSE(fs::WriteFile(shared, "x", 0644));
  // Security attributes passed to CreateFileW count only when the file is created, so narrowing an
  // existing file takes a change to its own DACL.
  ASSERT_FALSE(fs::WriteFile(shared, "y", 0600));
  ExpectOwnerOnly(shared);
  EXPECT_EQ(*fs::ReadFile(shared), "y");
}

TEST(FsWinTest, NewFileIsMadeOnlyWhereNothingIs) {
  testsupport::TempDir t;
  const std::string p = fs::Join(t.path(), ".tolv.exe.new");
  ASSERT_FALSE(fs::WriteNewFile(p, "image", 0755));
  EXPECT_EQ(*fs::ReadFile(p), "image");
  auto again = fs::WriteNewFile(p, "other", 0755);
  ASSERT_TRUE(again);
  // The 5 is the length of "open ". Only the operation and the path are compared, not the reason
  // after them.
  EXPECT_EQ(again.message().substr(0, 5 + p.size()), "open " + p);
  EXPECT_EQ(*fs::ReadFile(p), "image");
  const std::string folder = fs::Join(t.path(), "folder");
  ASSERT_FALSE(fs::MkdirAll(folder, 0755));
  EXPECT_TRUE(fs::WriteNewFile(folder, "x", 0600));
  const std::string secret = fs::Join(t.path(), "secret");
  ASSERT_FALSE(fs::WriteNewFile(secret, "k", 0600));
  ExpectOwnerOnly(secret);
}

TEST(FsWinTest, NewFilesForWritingAndTemporaryFiles) {
  testsupport::TempDir t;
  const std::string p = fs::Join(t.path(), "config.yaml");
  auto f = fs::CreateNewFile(p, 0444);
  ASSERT_TRUE(f.ok()) << f.error().message();
  ASSERT_FALSE((*f)->Write("a: 1\n"));
  ASSERT_FALSE((*f)->Close());
  EXPECT_EQ(*fs::ReadFile(p), "a: 1\n");
  // Mode 0444 lacks the owner's write bit 0200, so the file becomes read-only. Close sets that
  // attribute, after the content is written, so the check has to follow Close.
  EXPECT_TRUE(::GetFileAttributesW(W(p).c_str()) & FILE_ATTRIBUTE_READONLY);
  auto again = fs::CreateNewFile(p, 0644);
  ASSERT_FALSE(again.ok());
  // The refusal is about a file that exists, so it must not be mistaken for a missing one.
  EXPECT_FALSE(fs::IsNotExist(again.error()));

  auto tmp = fs::CreateTemp(t.path(), "part-*.zip");
  ASSERT_TRUE(tmp.ok()) << tmp.error().message();
  const std::string name = fs::Base((*tmp)->path());
  // The random part takes the place of the star, and the text on both sides of it is kept.
  EXPECT_TRUE(name.starts_with("part-") && name.ends_with(".zip")) << name;
  ASSERT_FALSE((*tmp)->Close());
  ExpectOwnerOnly((*tmp)->path());
  // A part still being written can go: an interrupt removes it while the
  // download holds it open.
  auto part = fs::CreateTemp(t.path(), "part-*.zip");
  ASSERT_TRUE(part.ok()) << part.error().message();
  ASSERT_FALSE((*part)->Write("PK"));
  EXPECT_FALSE(fs::Remove((*part)->path()));
  (void)(*part)->Close();
  // Windows may keep a removed name until the last handle to it is closed, so its absence is
  // checked only after Close.
  EXPECT_FALSE(fs::Lstat((*part)->path()).ok());
  EXPECT_TRUE(fs::IsAbs(fs::TempDir())) << fs::TempDir();
  EXPECT_TRUE(fs::Stat(fs::TempDir())->IsDir());
}

TEST(FsWinTest, HideSetsTheHiddenAttribute) {
  testsupport::TempDir t;
  // Not a dot name: wine shows those hidden whatever their attributes.
  const std::string p = fs::Join(t.path(), "tolv.exe.old");
  ASSERT_FALSE(fs::WriteFile(p, "old", 0755));
  EXPECT_FALSE(::GetFileAttributesW(W(p).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  ASSERT_FALSE(fs::Hide(p));
  EXPECT_TRUE(::GetFileAttributesW(W(p).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(fs::Hide(p));  // twice is fine
  EXPECT_EQ(*fs::ReadFile(p), "old");
  // A hidden file can still be written over, and stays hidden.
  ASSERT_FALSE(fs::WriteFile(p, "rewritten", 0644));
  // CreateFileW with CREATE_ALWAYS is denied on a hidden file unless the hidden attribute is
  // passed again, so rewriting one is a case of its own.
  EXPECT_EQ(*fs::ReadFile(p), "rewritten");
  EXPECT_TRUE(::GetFileAttributesW(W(p).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(fs::Hide(fs::Join(t.path(), "missing")));
}

TEST(FsWinTest, FailuresNameThePathAndSayWhatKind) {
  testsupport::TempDir t;
  // The parent folders are missing too, for which Windows has a different code than for a missing
  // file in an existing folder. Both must count as not existing; "gone" below covers the second.
  const std::string missing = fs::Join(t.path(), "no\\such\\file");
  auto r = fs::ReadFile(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().substr(0, 5 + missing.size() + 2), "open " + missing + ": ");
  EXPECT_TRUE(fs::IsNotExist(r.error()));
  EXPECT_TRUE(fs::IsNotExist(fs::Stat(fs::Join(t.path(), "gone")).error()));
  EXPECT_TRUE(fs::WriteFileAtomic(missing, "x", 0600));
  EXPECT_TRUE(fs::Rename(missing, fs::Join(t.path(), "b")));
  EXPECT_TRUE(fs::Remove(missing));
  EXPECT_FALSE(fs::Exists(missing));
  EXPECT_TRUE(fs::Exists(t.path()));
  // A file in the way of a folder.
  const std::string f = fs::Join(t.path(), "f");
  ASSERT_FALSE(fs::WriteFile(f, "", 0600));
  // Something already at the path is accepted only if it is a folder, as the repeated call at the
  // end shows.
  EXPECT_TRUE(fs::MkdirAll(f, 0700));
  EXPECT_TRUE(fs::MkdirAll(fs::Join(f, "below"), 0700));
  // Both separators are mixed in one path, and the lookup with backslashes alone has to find the
  // same folder.
  EXPECT_FALSE(fs::MkdirAll(fs::Join(t.path(), "a\\b/c"), 0755));
  EXPECT_TRUE(fs::Stat(fs::Join(t.path(), "a\\b\\c"))->IsDir());
  EXPECT_FALSE(fs::MkdirAll(fs::Join(t.path(), "a\\b/c"), 0755));
}

TEST(FsWinTest, MetadataAndLimitedReads) {
  testsupport::TempDir t;
  const std::string p = fs::Join(t.path(), "growing");
  ASSERT_FALSE(fs::WriteFile(p, "1234", 0600));
  auto st = fs::Lstat(p);
  ASSERT_TRUE(st.ok());
  EXPECT_EQ(st->type, fs::FileType::kRegular);
  EXPECT_EQ(st->size, 4);
  EXPECT_NE(st->ino, 0u);
  EXPECT_LE(std::abs(st->mtime_sec - static_cast<int64_t>(::time(nullptr))), 60);
  EXPECT_TRUE(fs::Stat(t.path())->IsDir());
  EXPECT_EQ(fs::Stat("NUL")->type, fs::FileType::kCharDevice);

  // The limit is inclusive: four bytes pass with a limit of 4 and fail with 3.
  EXPECT_EQ(*fs::ReadRegularFile(p, 4), "1234");
  auto big = fs::ReadRegularFile(p, 3);
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), p + " is larger than 3 bytes");
  auto dir = fs::ReadRegularFile(t.path(), 64);
  ASSERT_FALSE(dir.ok());
  // A folder and a device both fail, but only the device counts as a refused file.
  EXPECT_FALSE(fs::IsRefusedFile(dir.error()));
  auto dev = fs::ReadRegularFile("NUL", 64);
  ASSERT_FALSE(dev.ok());
  EXPECT_TRUE(fs::IsRefusedFile(dev.error()));

  // The file holds 4 bytes when opened, within the limit of 8, and 9 by the time it is read. The
  // limit therefore has to hold during reading, not just at opening.
  auto f = fs::OpenLimited(p, 8);
  ASSERT_TRUE(f.ok()) << f.error().message();
  ASSERT_FALSE(fs::WriteFile(p, "123456789", 0600));  // same file, now longer
  auto all = io::ReadAll(**f);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error().message(), p + " is larger than 8 bytes");
}

TEST(FsWinTest, AtomicWriteRemovesStaleTemporariesOfItsOwnFileOnly) {
  testsupport::TempDir t;
  const int kOld = 3600;
  // The age is set after the write, because writing would move the time back to now.
  auto file = [&](const std::string& name, int age) {
    ASSERT_FALSE(fs::WriteFile(fs::Join(t.path(), name), "left", 0600));
    Age(fs::Join(t.path(), name), age);
  };
  file(".upgrades.tmp-Ab12Cd", kOld);   // removed
  file(".upgrades.tmp-fresh1", 0);      // a save that may still be running
  file(".identity.tmp-Ab12Cd", kOld);   // another file's
  file(".upgrades.tmp-Ab12Cd7", kOld);  // not what a save makes
  // Six characters follow the dash, but one is a dot, so the name doesn't match. The next one
  // lacks the leading dot.
  file(".upgrades.tmp-Ab.2Cd", kOld);
  file("upgrades.tmp-Ab12Cd", kOld);
  // Its name and age both fit a stale temporary; being a folder is what spares it.
  ASSERT_FALSE(fs::MkdirAll(fs::Join(t.path(), ".upgrades.tmp-Dir000"), 0700));
  Age(fs::Join(t.path(), ".upgrades.tmp-Dir000"), kOld);

  ASSERT_FALSE(fs::WriteFileAtomic(fs::Join(t.path(), "upgrades"), "new", 0600));
  // Of the files laid out above only .upgrades.tmp-Ab12Cd is gone, and the saved file is new. The
  // order is by byte, so "Ab.2Cd" comes before "Ab12Cd7" because a dot sorts before a digit.
  EXPECT_EQ(Names(t.path()),
            (std::vector<std::string>{".identity.tmp-Ab12Cd", ".upgrades.tmp-Ab.2Cd",
                                      ".upgrades.tmp-Ab12Cd7", ".upgrades.tmp-Dir000",
                                      ".upgrades.tmp-fresh1", "upgrades", "upgrades.tmp-Ab12Cd"}));
}

TEST(FsWinTest, ExecutableIsThisTestProgram) {
  auto exe = fs::Executable();
  ASSERT_TRUE(exe.ok()) << exe.error().message();
  EXPECT_EQ(fs::Base(*exe), "fs_test.exe");
  EXPECT_TRUE(fs::IsAbs(*exe)) << *exe;
  EXPECT_EQ(exe->find("\\\\?\\"), std::string::npos) << *exe;
}

}  // namespace
