#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/process/process.h"
#include "platform/utf8/utf16.h"

namespace process {

// Ends at once, as _exit does: no atexit handlers, no static destructors,
// and other threads are not waited for. The C runtime buffers stderr where
// POSIX does not, so what was written to it is flushed first.
[[noreturn]] void QuickExit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));  // not reached
}

void WriteStandardError(std::string_view text) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (::GetConsoleMode(h, &mode)) {
    try {
      std::wstring wide = utf8::Wide(text);
      DWORD put = 0;
      ::WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
      return;
    } catch (...) {
    }
  }
  while (!text.empty()) {
    DWORD put = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0) {
      return;
    }
    text.remove_prefix(put);
  }
}

namespace {
VOID CALLBACK FailDeadline(PVOID, BOOLEAN) { ::TerminateProcess(::GetCurrentProcess(), 1); }
}  // namespace

// Steps stuck on a lock: the process ends with code 1 all the same.
void ArmFailDeadline() {
  HANDLE timer = nullptr;
  (void)::CreateTimerQueueTimer(&timer, nullptr, FailDeadline, nullptr, 10000, 0,
                                WT_EXECUTEONLYONCE);
}

bool RunningExecutableReplaceable() { return false; }

std::vector<std::string> Arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr) {
    if (argc <= 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(utf8::Narrow(wide[i]));
  ::LocalFree(wide);
  return out;
}

}  // namespace process
