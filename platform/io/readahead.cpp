/*
 * Moves reads of a source onto a second thread and passes the pieces through a bounded queue. Run
 * fills filled_ and Take empties it, both under mu_, and one condition variable signals room,
 * data, the end and a stop.
 */
#include "platform/io/readahead.h"

namespace io {

ReadAhead::ReadAhead(Reader& src, size_t size, size_t ahead, std::function<Storage()> storage,
                     std::function<void()> unblock)
    : src_(src),
      size_(size),
      ahead_(ahead == 0 ? 1 : ahead),
      storage_(std::move(storage)),
      unblock_(std::move(unblock)) {
  // No thread: Take reads src itself.
  threaded_ = !thread_.Start(
      "the read-ahead", [this] { Run(); }, unblock_);
}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || filled_.size() < ahead_; });
    if (stop_) return;
    // Unlocked during the read, so a slow source holds up neither Take nor Stop.
    lock.unlock();
    Storage data = storage_();
    auto n = src_.Read(data.get(), size_);
    lock.lock();
    if (!n.ok()) {
      done_ = true;
      end_ = n.error();
      cv_.notify_all();
      return;
    }
    filled_.push_back({std::move(data), *n});
    cv_.notify_all();
  }
}

errors::Result<size_t> ReadAhead::Take(Storage& into) {
  std::unique_lock lock(mu_);
  if (!threaded_ && !stop_) {
    lock.unlock();
    into = storage_();
    return src_.Read(into.get(), size_);
  }
  cv_.wait(lock, [&] { return !filled_.empty() || done_ || stop_; });
  if (stop_) return errors::New("read ahead: stopped");
  // Tested after the wait and before end_ is used, so pieces queued ahead of a failure still go
  // out first.
  if (filled_.empty()) return end_;
  Piece p = std::move(filled_.front());
  filled_.pop_front();
  cv_.notify_all();
  into = std::move(p.data);
  return p.size;
}

void ReadAhead::Stop() {
  {
    std::lock_guard lock(mu_);
    if (stop_) return;
    stop_ = true;
    cv_.notify_all();
  }
  // Joined outside the lock, because Run needs mu_ to see stop_ and return.
  thread_.Stop();  // unblocks the source, then joins
}

}  // namespace io
