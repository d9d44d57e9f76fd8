// Pieces the runner's tests and benchmarks share: a pseudo-terminal whose
// output a task collects, a reader and a writer of a descriptor, and a
// writer that counts.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/io/io.h"

namespace services::testing {

// Output written to a pseudo-terminal's slave side, read off the master.
class Pty {
 public:
  // The modes are saved here for ModeRestored, so the object must exist before the code under test
  // changes the terminal.
  Pty(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    tcgetattr(slave_, &initial_);
    // Reads all the time, because a writer on the slave side would block once the terminal's
    // buffer is full. Started in the body, when the mutex and the text it uses are already
    // constructed.
    drain_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return;
        std::lock_guard l(mu_);
        seen_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  // The descriptors close first so that the task's read fails and its loop ends; joining before
  // that would wait forever. The join also keeps the task from outliving the members it uses.
  ~Pty() {
    close(slave_);
    close(master_);
    drain_.join();
  }
  int slave() const { return slave_; }
  // Set on the master, but both sides share one size, so code asking the slave sees the new one.
  void Resize(int cols, int rows) {
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Compares the local, input and output flags, which hold echo, line editing and newline
  // translation. Control characters and speeds aren't compared.
  bool ModeRestored() const {
    struct termios now {};
    tcgetattr(slave_, &now);
    return now.c_lflag == initial_.c_lflag && now.c_iflag == initial_.c_iflag &&
           now.c_oflag == initial_.c_oflag;
  }
  std::string Seen() {
    std::lock_guard l(mu_);
    return seen_;
  }
  // Keys typed at the terminal.
  void Type(std::string_view keys) { (void)!::write(master_, keys.data(), keys.size()); }
  // Waits (bounded) until the terminal showed text.
  bool WaitSeen(std::string_view text, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    // Searches everything shown since the start, so a text that appeared before the call matches
    // at once. To wait for a second occurrence, look for something that differs.
    auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      if (Seen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  int master_ = -1, slave_ = -1;
  struct termios initial_ {};
  std::thread drain_;
  std::mutex mu_;
  std::string seen_;
};

// Borrows the descriptor and never closes it.
class FdWriter : public io::Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  errors::Error Write(std::string_view d) override {
    // A write may take only part of the data, so the rest is offered again until nothing is left.
    while (!d.empty()) {
      ssize_t n = write(fd_, d.data(), d.size());
      if (n <= 0) return errors::New("write failed");
      d.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

// Borrows its descriptor too. A read can return fewer bytes than asked for, and the end of input
// is reported as io::Eof, apart from a failure.
class FdReader : public io::Reader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    ssize_t k = ::read(fd_, buf, n);
    if (k > 0) return static_cast<size_t>(k);
    if (k == 0) return io::Eof();
    return errors::New("read failed");
  }

 private:
  int fd_;
};

// Counts what it is given and keeps the first bytes.
class CountingWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view d) override {
    std::lock_guard l(mu_);
    total_ += d.size();
    // The total grows by the full size while the kept text stops at 4096 bytes: with 4000 kept, a
    // write of 200 adds 96 of them. Large outputs can so be counted without being stored.
    if (kept_.size() < 4096) kept_.append(d.substr(0, 4096 - kept_.size()));
    return {};
  }
  size_t total() {
    std::lock_guard l(mu_);
    return total_;
  }
  std::string kept() {
    std::lock_guard l(mu_);
    return kept_;
  }
  // Resets both under one lock, so a write from another task counts wholly before or wholly after
  // it.
  void clear() {
    std::lock_guard l(mu_);
    total_ = 0;
    kept_.clear();
  }

 private:
  std::mutex mu_;
  size_t total_ = 0;
  std::string kept_;
};

}  // namespace services::testing
