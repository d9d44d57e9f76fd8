// Pieces of the Windows console back-end that need no console, so that
// tests reach them where the standard handles are pipes.
#pragma once

#include "platform/iostreams/console_win.h"  // and <windows.h>

namespace term::console {

// The operating-system handle of a descriptor; the standard ones as they
// are now rather than from the C runtime's table, which is filled once at
// start.
HANDLE HandleOf(int fd);

// The input mode of raw mode: no echo, no line editing, Ctrl-C as a
// character, keys as the escape sequences of a VT terminal. Whatever else
// the user set (quick edit, say) stays.
DWORD RawInputMode(DWORD mode);
// The output mode of raw mode: escape sequences are interpreted and a line
// feed only moves down, as on a VT terminal.
DWORD RawOutputMode(DWORD mode);

// True when the console's key reader hands out bytes for the event (see
// NewConsoleReader). Key releases, bare modifiers, focus, menu, mouse and
// window events give nothing.
bool ProducesInput(const INPUT_RECORD& event);

// The console control handler the signal guards install: with a live guard
// it runs the restore steps, newest first, and ends the process with
// status 1; without one it returns FALSE, leaving the event to the next
// handler (by default the one that ends the process).
BOOL WINAPI OnControlEvent(DWORD event);

}  // namespace term::console
