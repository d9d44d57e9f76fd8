// Arguments on Windows come from the wide command line, so text beyond
// the ANSI code page arrives whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/process/process.h"
#include "platform/utf8/utf16.h"

namespace {

// Names the file the child writes to; the child inherits the variable from the parent's
// environment.
constexpr wchar_t kOutVar[] = L"TOLV_TEST_ARGUMENTS_OUT";

// Runs only as the child of the test below: writes its last argument.
TEST(ArgumentsChild, WritesItsLastArgument) {
  wchar_t out[1024];
  // Zero means the variable is absent, as when the whole test program runs normally.
  if (::GetEnvironmentVariableW(kOutVar, out, 1024) == 0) {
    GTEST_SKIP() << "runs only as the child of ArgumentsTest";
  }
  // The arguments given here matter only if CommandLineToArgvW fails; otherwise the process's own
  // command line is read.
  auto args = process::Arguments(0, nullptr);
  ASSERT_FALSE(args.empty());
  std::ofstream(std::filesystem::path(out), std::ios::binary) << args.back();
}

TEST(ArgumentsTest, NonAsciiArgumentsArriveAsUtf8) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(::GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  wchar_t tmp[MAX_PATH];
  ASSERT_GT(::GetTempPathW(MAX_PATH, tmp), 0u);
  // The process id keeps test programs running side by side from sharing a file.
  const std::wstring out =
      std::wstring(tmp) + L"tolv-arguments-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
  ASSERT_TRUE(::SetEnvironmentVariableW(kOutVar, out.c_str()));
  // The quotes keep a program path with spaces whole, and make the spaced text a single, last
  // argument.
  std::wstring cmd = L"\"" + std::wstring(self) +
                     L"\" --gtest_filter=ArgumentsChild.* \"d\u00e9j\u00e0 \u20ac \U0001F600\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, so it gets cmd's own buffer. The null
  // environment passes on this process's, kOutVar included.
  const BOOL started = ::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  ::SetEnvironmentVariableW(kOutVar, nullptr);
  ASSERT_TRUE(started) << ::GetLastError();
  EXPECT_EQ(::WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  std::stringstream got;
  got << std::ifstream(std::filesystem::path(out), std::ios::binary).rdbuf();
  ::DeleteFileW(out.c_str());
  // U+20AC must arrive as E2 82 AC, and U+1F600, a surrogate pair in UTF-16, as four bytes.
  EXPECT_EQ(got.str(), "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80");
}

}  // namespace
