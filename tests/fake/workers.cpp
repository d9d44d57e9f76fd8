/*
 * Runs tasks on threads that grow on demand up to a limit. Run queues a task for an idle thread or
 * starts a new one; Work loops over the queue until it has idled too long or is told to stop, then
 * lists its id in ended_ for Reap to join. The mutex guards all the changing state, and tasks run
 * without it.
 */
#include "tests/fake/workers.h"

#include <system_error>

namespace fake {

Workers::Workers(size_t max, std::chrono::milliseconds idle_life)
    : max_(max), idle_life_(idle_life) {}

Workers::~Workers() { Shutdown(); }

bool Workers::Run(std::function<void()>&& task) {
  Reap();
  std::lock_guard lock(mu_);
  if (stopping_) return false;
  // Each task queued has an idle thread that takes it.
  if (idle_ > tasks_.size()) {
    tasks_.push_back(std::move(task));
    cv_.notify_one();
    return true;
  }
  // Ended threads awaiting their join do not count: with max_ 2, two threads and one ended,
  // another may start.
  if (threads_.size() - ended_.size() >= max_) return false;
  tasks_.push_back(std::move(task));
  const uint64_t id = next_++;
  try {
    threads_.emplace(id, std::thread([this, id] { Work(id); }));
  } catch (const std::system_error&) {
    // The lock is still held, so the last task is the one just queued; it goes back to the caller.
    task = std::move(tasks_.back());
    tasks_.pop_back();
    return false;
  }
  return true;
}

void Workers::Work(uint64_t id) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty()) {
      // Checked only once the queue is empty, so tasks already queued still run after a stop.
      if (stopping_) break;
      ++idle_;
      const bool woken =
          cv_.wait_for(lock, idle_life_, [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woken || tasks_.empty()) break;
    }
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    // Destroys what the task captured before the lock is taken again.
    task = nullptr;
    lock.lock();
  }
  ended_.push_back(id);
}

void Workers::Reap() {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(mu_);
    for (uint64_t id : ended_) {
      auto it = threads_.find(id);
      // Shutdown may have taken this thread already, and joins it itself.
      if (it == threads_.end()) continue;
      done.push_back(std::move(it->second));
      threads_.erase(it);
    }
    ended_.clear();
  }
  for (auto& t : done) t.join();
}

void Workers::Shutdown() {
  std::map<uint64_t, std::thread> all;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    all.swap(threads_);
    ended_.clear();
  }
  cv_.notify_all();
  // Joined without the lock, which the threads need in order to finish. A task must not call this,
  // as it would wait for itself.
  for (auto& [id, t] : all) t.join();
}

}  // namespace fake
