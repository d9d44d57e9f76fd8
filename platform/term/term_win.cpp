// The console back-end of the terminal modes. fd is a C runtime descriptor
// (0, 1, 2 for the standard streams); its console handle comes from
// _get_osfhandle.
#include <io.h>
#include <windows.h>

#include "platform/term/term.h"

namespace term {

struct State::Impl {
  DWORD mode = 0;
};

namespace {
errors::Error NotYet() { return errors::New("terminal modes: not supported on Windows yet"); }

HANDLE HandleOf(int fd) {
  if (fd < 0) return INVALID_HANDLE_VALUE;
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}
}  // namespace

bool IsTerminal(int fd) {
  DWORD mode = 0;
  HANDLE h = HandleOf(fd);
  return h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

errors::Result<Size> GetSize(int) { return NotYet(); }
errors::Result<State> GetState(int) { return NotYet(); }
errors::Error Restore(int, const State&) { return NotYet(); }
errors::Result<State> MakeRaw(int) { return NotYet(); }
bool WaitReadable(int, std::chrono::milliseconds) { return false; }

}  // namespace term
