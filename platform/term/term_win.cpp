#include <io.h>

#include <thread>

#include "platform/iostreams/console_win.h"
#include "platform/term/console_win.h"
#include "platform/term/term.h"
#include "platform/utf8/utf16.h"

namespace term {

// On Windows the input and the screen buffer of a console have modes of
// their own, and the code pages belong to the whole console. Raw mode on
// the input also readies the screen buffer the program draws on, so the
// saved state covers both.
struct State::Impl {
  DWORD mode = 0;
  HANDLE out = nullptr;  // the screen buffer switched along with an input
  DWORD out_mode = 0;
  UINT input_cp = 0;
  UINT output_cp = 0;
};

namespace console {

DWORD RawInputMode(DWORD mode) {
  return (mode & ~DWORD{ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT}) |
         ENABLE_VIRTUAL_TERMINAL_INPUT;
}

DWORD RawOutputMode(DWORD mode) {
  return mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
         DISABLE_NEWLINE_AUTO_RETURN;
}

bool ProducesInput(const INPUT_RECORD& event) {
  return !iostreams::console::KeyText(event).empty();
}

HANDLE HandleOf(int fd) {
  switch (fd) {
    case 0:
      return ::GetStdHandle(STD_INPUT_HANDLE);
    case 1:
      return ::GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
      return ::GetStdHandle(STD_ERROR_HANDLE);
    default:
      if (fd < 0) return INVALID_HANDLE_VALUE;
      return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  }
}

}  // namespace console

namespace {

using console::HandleOf;

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool IsConsole(HANDLE h) {
  DWORD mode;
  return Usable(h) && ::GetConsoleMode(h, &mode) != 0;
}

bool IsConsoleInput(HANDLE h) {
  DWORD n;
  return IsConsole(h) && ::GetNumberOfConsoleInputEvents(h, &n) != 0;
}

bool IsScreenBuffer(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  return Usable(h) && ::GetConsoleScreenBufferInfo(h, &info) != 0;
}

errors::Error LastError(const char* what) {
  return errors::Errorf("{}: Windows error {}", what, ::GetLastError());
}

// The screen buffer that raw mode on a console input readies: standard
// output, else standard error, when it is a console.
HANDLE DrawingBuffer() {
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = ::GetStdHandle(which);
    if (IsScreenBuffer(h)) return h;
  }
  return nullptr;
}

// The screen buffer whose window fd shows: fd itself, or the one beside a
// console input.
HANDLE WindowOf(HANDLE h) {
  if (IsScreenBuffer(h)) return h;
  if (IsConsoleInput(h)) return DrawingBuffer();
  return nullptr;
}

}  // namespace

bool IsTerminal(int fd) { return IsConsole(HandleOf(fd)); }

errors::Result<Size> GetSize(int fd) {
  HANDLE h = WindowOf(HandleOf(fd));
  if (h == nullptr) return errors::New("terminal size: not a console");
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info)) return LastError("terminal size");
  return Size{info.srWindow.Right - info.srWindow.Left + 1,
              info.srWindow.Bottom - info.srWindow.Top + 1};
}

errors::Result<State> GetState(int fd) {
  HANDLE h = HandleOf(fd);
  auto impl = std::make_shared<State::Impl>();
  if (!IsConsole(h)) return errors::New("terminal mode: not a console");
  if (!::GetConsoleMode(h, &impl->mode)) return LastError("terminal mode");
  if (IsConsoleInput(h)) {
    impl->out = DrawingBuffer();
    if (impl->out != nullptr && !::GetConsoleMode(impl->out, &impl->out_mode))
      return LastError("terminal mode");
  }
  impl->input_cp = ::GetConsoleCP();
  impl->output_cp = ::GetConsoleOutputCP();
  return State(std::move(impl));
}

errors::Error Restore(int fd, const State& state) {
  const State::Impl* s = state.impl();
  if (s == nullptr) return errors::New("terminal mode: nothing saved");
  // Everything is put back even when one part fails; the first failure is
  // the one reported.
  errors::Error err;
  auto note = [&err](bool ok) {
    if (!ok && !err) err = LastError("restore terminal mode");
  };
  note(::SetConsoleMode(HandleOf(fd), s->mode) != 0);
  if (s->out != nullptr) note(::SetConsoleMode(s->out, s->out_mode) != 0);
  if (s->input_cp != 0 && ::GetConsoleCP() != s->input_cp) note(::SetConsoleCP(s->input_cp) != 0);
  if (s->output_cp != 0 && ::GetConsoleOutputCP() != s->output_cp)
    note(::SetConsoleOutputCP(s->output_cp) != 0);
  return err;
}

errors::Result<State> MakeRaw(int fd) {
  auto saved = GetState(fd);
  if (!saved.ok()) return saved;
  const State::Impl& s = *saved->impl();
  HANDLE h = HandleOf(fd);
  const bool input = IsConsoleInput(h);
  // A console older than virtual-terminal modes refuses them; it still
  // goes raw without them (keys are read as events, and the drawing does
  // without escape codes).
  auto set = [](HANDLE target, DWORD wanted, DWORD fallback) {
    return ::SetConsoleMode(target, wanted) != 0 || ::SetConsoleMode(target, fallback) != 0;
  };
  const DWORD raw_mode = input ? console::RawInputMode(s.mode) : console::RawOutputMode(s.mode);
  const DWORD plain_mode =
      input ? raw_mode & ~DWORD{ENABLE_VIRTUAL_TERMINAL_INPUT} : s.mode | ENABLE_PROCESSED_OUTPUT;
  errors::Error err;
  if (!set(h, raw_mode, plain_mode)) {
    err = LastError("raw terminal mode");
  } else if (s.out != nullptr && !set(s.out, console::RawOutputMode(s.out_mode),
                                      s.out_mode | ENABLE_PROCESSED_OUTPUT)) {
    err = LastError("raw terminal mode");
  }
  if (err) {
    (void)Restore(fd, *saved);
    return err;
  }
  // Whoever reads or writes the console in bytes rather than UTF-16 gets
  // UTF-8 both ways. A console that refuses keeps its code page: that costs
  // non-ASCII text, not the keys.
  (void)::SetConsoleCP(CP_UTF8);
  (void)::SetConsoleOutputCP(CP_UTF8);
  return saved;
}

namespace {

using Clock = std::chrono::steady_clock;

bool WaitConsole(HANDLE h, Clock::time_point deadline) {
  for (;;) {
    INPUT_RECORD events[16];
    DWORD n = 0;
    if (!::PeekConsoleInputW(h, events, static_cast<DWORD>(std::size(events)), &n)) return false;
    for (DWORD i = 0; i < n; ++i) {
      if (console::ProducesInput(events[i])) return true;
    }
    if (n > 0) {
      // Events a read would skip anyway; they must not make the handle look
      // readable while a read would block.
      DWORD dropped;
      (void)::ReadConsoleInputW(h, events, n, &dropped);
      continue;
    }
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (::WaitForSingleObject(h, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) return false;
  }
}

bool WaitPipe(HANDLE h, Clock::time_point deadline) {
  for (;;) {
    DWORD avail = 0;
    // A pipe whose writer is gone reads its end at once.
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return true;
    if (avail > 0) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    // Pipes have nothing to wait on; a short sleep bounds the delay.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(10)));
  }
}

}  // namespace

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  HANDLE h = HandleOf(fd);
  if (!Usable(h)) return false;
  const auto deadline = Clock::now() + timeout;
  switch (::GetFileType(h)) {
    case FILE_TYPE_CHAR:
      if (IsConsoleInput(h)) return WaitConsole(h, deadline);
      return true;  // a device such as NUL answers at once
    case FILE_TYPE_PIPE:
      return WaitPipe(h, deadline);
    default:
      return true;  // a file always has its next bytes or its end
  }
}

std::unique_ptr<io::Reader> NewConsoleReader(int fd) {
  HANDLE h = HandleOf(fd);
  if (IsConsoleInput(h)) return std::make_unique<iostreams::console::KeyEventReader>(h);
  return nullptr;
}

std::unique_ptr<io::Writer> NewConsoleDrawer(int fd) {
  HANDLE h = HandleOf(fd);
  if (!IsScreenBuffer(h) || iostreams::console::InterpretsSequences(h)) return nullptr;
  return std::make_unique<iostreams::console::PlainConsoleWriter>(h);
}

}  // namespace term
