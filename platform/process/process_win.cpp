#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdio>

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
