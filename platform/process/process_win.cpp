#include <windows.h>

namespace process {

// Ends at once, as _exit does: no atexit handlers, no static destructors,
// and other threads are not waited for.
[[noreturn]] void QuickExit(int code) {
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace process
