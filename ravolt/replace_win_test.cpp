// Replacing an executable that is running, as a self-upgrade on Windows
// does: the running image is moved aside (it cannot be removed), the new
// one takes its name, and what stays behind is hidden.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/fs/fs.h"
#include "platform/fs/lock.h"
#include "platform/os/os.h"
#include "platform/utf8/utf16.h"
#include "ravolt/replace.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr char kHoldVar[] = "TOLV_TEST_REPLACE_HOLD";

// Starts program running the tests of filter with var set to value, and
// waits (at most 30 s) until the file ready appears; false when it did not.
bool StartChild(const std::string& program, const char* filter, const char* var,
                const std::string& value, const std::string& ready, PROCESS_INFORMATION* pi) {
  if (!::SetEnvironmentVariableW(utf8::Wide(var).c_str(), utf8::Wide(value).c_str())) return false;
  std::wstring cmd = L"\"" + utf8::Wide(program) + L"\" --gtest_filter=" + utf8::Wide(filter);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  const BOOL started = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, pi);
  ::SetEnvironmentVariableW(utf8::Wide(var).c_str(), nullptr);
  if (!started) return false;
  auto until = std::chrono::steady_clock::now() + 30s;
  while (!fs::Exists(ready) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  return fs::Exists(ready);
}

// Runs only as the child of the test below: a copy of this program that
// stays running until the hold file goes (at most 30 s).
TEST(ReplaceRunningChild, HoldsItsImage) {
  auto hold = os::LookupEnv(kHoldVar);
  if (!hold) GTEST_SKIP() << "runs only as the child of ReplaceRunningTest";
  ASSERT_FALSE(fs::WriteFile(*hold + ".started", "", 0644));
  auto until = std::chrono::steady_clock::now() + 30s;
  while (fs::Exists(*hold) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
}

TEST(ReplaceRunningTest, RunningImageMovesAsideAndIsHidden) {
  testsupport::TempDir t;
  auto self = fs::Executable();
  ASSERT_TRUE(self.ok()) << self.error().message();
  const std::string exe = fs::Join(t.path(), "tolv.exe");
  ASSERT_TRUE(::CopyFileW(utf8::Wide(*self).c_str(), utf8::Wide(exe).c_str(), TRUE));
  const std::string hold = fs::Join(t.path(), "hold");
  ASSERT_FALSE(fs::WriteFile(hold, "", 0644));

  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(exe, "ReplaceRunningChild.*", kHoldVar, hold, hold + ".started", &pi));
  // The image is in use: Windows refuses to remove it.
  EXPECT_FALSE(::DeleteFileW(utf8::Wide(exe).c_str()));

  auto err = ravolt::ReplaceExecutable(exe, "new image");
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(*fs::ReadFile(exe), "new image");
  const std::string old_path = fs::Join(t.path(), ".tolv.exe.old");
  ASSERT_TRUE(fs::Exists(old_path));
  EXPECT_TRUE(::GetFileAttributesW(utf8::Wide(old_path).c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(fs::Exists(fs::Join(t.path(), ".tolv.exe.new")));

  ASSERT_FALSE(fs::Remove(hold));
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 1;
  ::GetExitCodeProcess(pi.hProcess, &code);
  EXPECT_EQ(code, 0u);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);

  // Once the old program has ended, the next replacement clears it away.
  ASSERT_FALSE(ravolt::ReplaceExecutable(exe, "newer image"));
  EXPECT_EQ(*fs::ReadFile(exe), "newer image");
  EXPECT_FALSE(fs::Exists(old_path));
}

constexpr char kLockVar[] = "TOLV_TEST_REPLACE_LOCK";

// Runs only as the child of the test below: takes the install lock of the
// executable named and holds it until killed (at most 30 s).
TEST(InstallLockChild, HoldsTheLock) {
  auto exe = os::LookupEnv(kLockVar);
  if (!exe) GTEST_SKIP() << "runs only as the child of InstallLockTest";
  auto held = fs::TryLockFile(ravolt::LockPath(*exe));
  ASSERT_TRUE(held.ok() && *held);
  ASSERT_FALSE(fs::WriteFile(*exe + ".locked", "", 0644));
  std::this_thread::sleep_for(30s);
}

// Another process installing: the replacement leaves everything as it was;
// once that process is killed, its lock is gone with it.
TEST(InstallLockTest, HeldInAnotherProcessUntilItIsKilled) {
  testsupport::TempDir t;
  auto self = fs::Executable();
  ASSERT_TRUE(self.ok()) << self.error().message();
  const std::string exe = fs::Join(t.path(), "tolv.exe");
  ASSERT_FALSE(fs::WriteFile(exe, "old image", 0755));

  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(StartChild(*self, "InstallLockChild.*", kLockVar, exe, exe + ".locked", &pi));

  auto err = ravolt::ReplaceExecutable(exe, "new image");
  EXPECT_TRUE(err.Is<ravolt::InstallBusyError>()) << err.message();
  EXPECT_EQ(*fs::ReadFile(exe), "old image");

  ::TerminateProcess(pi.hProcess, 9);
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  err = ravolt::ReplaceExecutable(exe, "new image");
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(*fs::ReadFile(exe), "new image");
}

}  // namespace
