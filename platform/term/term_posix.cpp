/*
 * Implements the terminal calls over termios, ioctl and poll. MakeRaw builds on GetState: it
 * changes a copy of the saved attributes and returns the untouched original, which Restore can
 * write back later. Failures come back as errors with errno's text, while the two yes-or-no calls
 * answer false.
 */
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "platform/term/term.h"

namespace term {

struct State::Impl {
  struct termios tio;
};

namespace {
errors::Error Errno(const char* what) {
  return errors::Errorf("{}: {}", what, std::strerror(errno));
}
}  // namespace

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd) == 1; }

errors::Result<Size> GetSize(int fd) {
  struct winsize ws {};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0) return Errno("terminal size");
  return Size{ws.ws_col, ws.ws_row};
}

errors::Result<State> GetState(int fd) {
  auto impl = std::make_shared<State::Impl>();
  if (::tcgetattr(fd, &impl->tio) != 0) return Errno("terminal mode");
  return State(std::move(impl));
}

errors::Error Restore(int fd, const State& state) {
  if (state.impl() == nullptr) return errors::New("terminal mode: nothing saved");
  // A signal can interrupt the call before the mode is set, so it is repeated.
  while (::tcsetattr(fd, TCSANOW, &state.impl()->tio) != 0) {
    if (errno != EINTR) return Errno("restore terminal mode");
  }
  return {};
}

errors::Result<State> MakeRaw(int fd) {
  auto saved = GetState(fd);
  if (!saved.ok()) return saved;
  struct termios raw = saved->impl()->tio;
  // Bytes pass as they are both ways (a remote program's bare "\n" must not
  // gain a carriage return), so whoever draws while raw writes "\r\n".
  raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  // A read waits for one byte, however long that takes, then returns what is there.
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  while (::tcsetattr(fd, TCSANOW, &raw) != 0) {
    if (errno != EINTR) return Errno("raw terminal mode");
  }
  return saved;
}

bool WaitReadable(int fd, std::chrono::milliseconds timeout) {
  struct pollfd p {};
  p.fd = fd;
  p.events = POLLIN;
  for (;;) {
    int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    // poll reports a hang-up unasked, so a pipe whose writer is gone counts as readable too.
    if (n >= 0) return n > 0;
    if (errno != EINTR) return false;
  }
}

std::unique_ptr<io::Reader> NewConsoleReader(int) { return nullptr; }

std::unique_ptr<io::Writer> NewConsoleDrawer(int) { return nullptr; }

}  // namespace term
