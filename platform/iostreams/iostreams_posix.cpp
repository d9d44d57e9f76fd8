/*
 * Backs the process's streams with file descriptors 0, 1 and 2: System builds an object whose
 * constructor wraps them in a plain reader and two locked writers, puts the secrets' mask over the
 * outputs, then records which are terminals and may show colour.
 */
#include <errno.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/iostreams/iostreams.h"

namespace iostreams {
namespace {

class FdReader : public io::Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    for (;;) {
      ssize_t k = ::read(fd_, buf, n);
      if (k > 0) return static_cast<size_t>(k);
      if (k == 0) return io::Eof();
      // A signal that interrupts the call before any byte arrives is no error, so the read is
      // tried again.
      if (errno == EINTR) continue;
      return errors::Errorf("read: {}", std::strerror(errno));
    }
  }

 private:
  int fd_;
};

class FdWriter : public io::Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  errors::Error Write(std::string_view data) override {
    // Held until all of data is out, because one write may take just a part and another thread's
    // text could land between the pieces.
    std::lock_guard lock(mu_);
    while (!data.empty()) {
      ssize_t k = ::write(fd_, data.data(), data.size());
      if (k < 0) {
        if (errno == EINTR) continue;
        return errors::Errorf("write: {}", std::strerror(errno));
      }
      data.remove_prefix(static_cast<size_t>(k));
    }
    return {};
  }

 private:
  int fd_;
  std::mutex mu_;
};

class SystemIOStreams : public IOStreams {
 public:
  SystemIOStreams() {
    raw_in_ = std::make_unique<FdReader>(STDIN_FILENO);
    in_ = std::make_unique<io::BufferedReader>(*raw_in_);
    out_ = std::make_unique<FdWriter>(STDOUT_FILENO);
    err_ = std::make_unique<FdWriter>(STDERR_FILENO);
    // Must follow the four lines above: it moves both writers into masks and rebuilds in_ over a
    // wrapped raw_in_.
    MaskOutputs();
    in_fd_ = STDIN_FILENO;
    out_fd_ = STDOUT_FILENO;
    err_fd_ = STDERR_FILENO;
    in_tty_ = ::isatty(STDIN_FILENO) == 1;
    out_tty_ = ::isatty(STDOUT_FILENO) == 1;
    err_tty_ = ::isatty(STDERR_FILENO) == 1;
    const char* term = std::getenv("TERM");
    out_color_ = ColorFor(out_tty_, term);
    err_color_ = ColorFor(err_tty_, term);
  }
};

}  // namespace

std::unique_ptr<IOStreams> System() { return std::make_unique<SystemIOStreams>(); }

}  // namespace iostreams
