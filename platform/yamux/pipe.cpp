/*
 * Implements both pipe ends over one Shared object that holds a buffer per direction, a mutex and
 * a condition variable. Write appends to its own side's buffer as room appears, and Read drains
 * the other side's. Each change notifies all waiters, because readers and writers of both ends
 * sleep on the same variable.
 */
#include "platform/yamux/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace yamux {

struct PipeEnd::Shared {
  size_t capacity;
  std::mutex mu;
  std::condition_variable cv;
  std::string data[2];  // data[i]: written by side i, read by the other
  size_t pos[2] = {0, 0};
  bool closed = false;
  // Side that closed first, or -1 while open; a later Close does not change it.
  int closed_by = -1;
  std::chrono::milliseconds timeout[2] = {std::chrono::milliseconds{0},
                                          std::chrono::milliseconds{0}};

  // Requires mu through l. Returns false only on a time-out. The limit covers one wait, so a Write
  // that waits several times can take longer in total.
  bool Wait(std::unique_lock<std::mutex>& l, int side, const std::function<bool()>& ready) {
    if (timeout[side].count() == 0) {
      cv.wait(l, ready);
      return true;
    }
    return cv.wait_for(l, timeout[side], ready);
  }
};

errors::Result<size_t> PipeEnd::Read(char* buf, size_t n) {
  auto& s = *sh_;
  const int from = 1 - side_;
  std::unique_lock l(s.mu);
  bool ready = s.Wait(l, side_, [&] { return s.closed || s.pos[from] < s.data[from].size(); });
  if (!ready) return errors::New("pipe read timed out");
  // Tested before the buffer, so the closing side fails even with bytes left, while the other side
  // goes on to drain them.
  if (s.closed && s.closed_by == side_) return errors::New("read on closed pipe");
  size_t avail = s.data[from].size() - s.pos[from];
  // The wait ended with nothing unread, so the pipe must be closed: this is the end of stream.
  if (avail == 0) return io::Eof();
  if (n == 0) return size_t{0};
  size_t k = std::min(n, avail);
  std::memcpy(buf, s.data[from].data() + s.pos[from], k);
  s.pos[from] += k;
  // Storage is released only once everything is read. After 10 bytes written and 4 read, pos is 4
  // and 6 are unread; reading those 6 empties the string and returns pos to 0.
  if (s.pos[from] == s.data[from].size()) {
    s.data[from].clear();
    s.pos[from] = 0;
  }
  s.cv.notify_all();
  return k;
}

errors::Error PipeEnd::Write(std::string_view data) {
  auto& s = *sh_;
  std::unique_lock l(s.mu);
  // With capacity 4, a 10-byte write goes in as pieces of at most 4, waiting for the reader
  // between them. If a later wait fails, the pieces already appended stay readable.
  while (!data.empty()) {
    bool ready = s.Wait(
        l, side_, [&] { return s.closed || s.data[side_].size() - s.pos[side_] < s.capacity; });
    if (!ready) return errors::New("pipe write timed out");
    if (s.closed) return errors::New("write on closed pipe");
    size_t room = s.capacity - (s.data[side_].size() - s.pos[side_]);
    size_t k = std::min(room, data.size());
    s.data[side_].append(data.data(), k);
    data.remove_prefix(k);
    s.cv.notify_all();
  }
  return {};
}

errors::Error PipeEnd::Close() {
  std::lock_guard l(sh_->mu);
  if (!sh_->closed) {
    sh_->closed = true;
    sh_->closed_by = side_;
  }
  sh_->cv.notify_all();
  return {};
}

void PipeEnd::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard l(sh_->mu);
  sh_->timeout[side_] = timeout;
}

size_t PipeEnd::Unread() const {
  std::lock_guard l(sh_->mu);
  return sh_->data[side_].size() - sh_->pos[side_];
}

std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> Pipe(size_t capacity) {
  auto sh = std::make_shared<PipeEnd::Shared>();
  // A capacity of 0 would leave every non-empty write waiting for room that never comes.
  sh->capacity = std::max<size_t>(capacity, 1);
  return {std::make_shared<PipeEnd>(sh, 0), std::make_shared<PipeEnd>(sh, 1)};
}

}  // namespace yamux
