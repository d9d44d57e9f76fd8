#include <windows.h>

#include <cstdio>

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

}  // namespace process
