// Terminal modes: whether a handle is a terminal, raw mode with the previous
// mode kept for restoring, and the size of the visible window.
#pragma once

#include <chrono>
#include <memory>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace term {

// True when fd is a terminal (a console on Windows).
bool IsTerminal(int fd);

struct Size {
  int width = 0;   // columns
  int height = 0;  // rows
  bool operator==(const Size&) const = default;
};

// The visible window of the terminal behind fd (for a Windows console input,
// the window of the screen buffer beside it).
errors::Result<Size> GetSize(int fd);

// A terminal mode saved for restoring later. Opaque; cheap to copy.
class State {
 public:
  struct Impl;
  State() = default;
  explicit State(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  const Impl* impl() const { return impl_.get(); }

 private:
  std::shared_ptr<const Impl> impl_;
};

// The current mode of fd.
errors::Result<State> GetState(int fd);
// Puts fd back into a saved mode.
errors::Error Restore(int fd, const State& state);
// Switches fd to raw mode (no echo, no line editing, no signals from keys,
// bytes passed as typed) and returns the mode it had before. On a Windows
// console input, keys are asked for as a VT terminal's escape sequences,
// and the screen buffer of standard output (else standard error) to
// interpret them too; a console without those modes goes raw without
// them. Both code pages become UTF-8. The saved state covers all of it.
errors::Result<State> MakeRaw(int fd);

// Raw mode for a scope: the previous mode comes back on Restore or, at the
// latest, when the object is destroyed.
class RawMode {
 public:
  static errors::Result<std::unique_ptr<RawMode>> Enter(int fd);
  ~RawMode();
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  // Restores the saved mode once; later calls do nothing.
  errors::Error Restore();
  int fd() const { return fd_; }
  const State& saved() const { return saved_; }

 private:
  RawMode(int fd, State saved) : fd_(fd), saved_(std::move(saved)) {}
  int fd_;
  State saved_;
  bool restored_ = false;
};

// True when fd has input to read within timeout (at once for a zero timeout).
bool WaitReadable(int fd, std::chrono::milliseconds timeout);

// The console-aware input of a console in raw mode, where reading the
// descriptor's bytes does not give the keys as typed: on a Windows console
// its key events as the bytes a VT terminal sends (characters as UTF-8,
// movement keys as their escape sequences, Backspace as DEL), whether or
// not the console translates keys itself, with no line ending or
// end-of-input processing (Ctrl-Z is a key like any other). Null
// where the descriptor's bytes are already that (POSIX terminals) and for
// anything that is no console: the caller's reader serves.
std::unique_ptr<io::Reader> NewConsoleReader(int fd);

// The writer to draw with on the console behind fd where it does not act
// on escape sequences itself (a console older than virtual-terminal
// processing, or one that takes the mode and still shows the codes): the
// cursor movements and erasing of a redraw are done through the console,
// colours and styles become its text attributes, other codes are dropped.
// Null where the terminal interprets
// the codes (POSIX terminals, consoles with virtual-terminal processing)
// and for anything that is no console: the caller's writer serves.
std::unique_ptr<io::Writer> NewConsoleDrawer(int fd);

}  // namespace term
