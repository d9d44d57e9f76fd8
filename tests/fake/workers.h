// The threads the fake servers serve their connections on: a connection
// takes an idle thread, or a new one when none is idle, so that no number
// of streams and kept connections holds up the requests that would end
// them (as a fixed pool does). A thread idle for a while ends, and a thread
// that has ended is joined soon after, so that ended threads do not pile
// up (each keeps its stack until joined).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace fake {

class Workers {
 public:
  explicit Workers(size_t max, std::chrono::milliseconds idle_life = std::chrono::seconds(10));
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs task on a thread of its own; false, with task untouched, when
  // max threads are busy or no thread can start.
  bool Run(std::function<void()>&& task);
  // Joins the threads that have ended.
  void Reap();
  // Waits for every task to end; Run refuses from then on.
  void Shutdown();

 private:
  void Work(uint64_t id);

  const size_t max_;
  const std::chrono::milliseconds idle_life_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  size_t idle_ = 0;
  bool stopping_ = false;
  uint64_t next_ = 0;
  std::map<uint64_t, std::thread> threads_;
  std::vector<uint64_t> ended_;
};

}  // namespace fake
