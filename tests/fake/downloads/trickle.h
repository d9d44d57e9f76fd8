// Replies whose bodies come a few bytes at a time with a pause before each
// piece, for tests of the limits that end slow transfers. One ticker thread
// releases the pieces; destroying the Trickler releases all that are left,
// so no reply outlives it by more than the server's own bound.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fake/server.h"

namespace fake {

class Trickler {
 public:
  using Clock = std::chrono::steady_clock;

  Trickler() : thread_([this] { Run(); }) {}
  ~Trickler() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
    for (auto& q : queues_) {
      for (auto& g : q.gates) g->Open();
    }
  }
  Trickler(const Trickler&) = delete;
  Trickler& operator=(const Trickler&) = delete;

  // A reply with its length announced whose body goes out piece bytes at a
  // time, each piece after a pause.
  Reply Make(int status, const std::string& body, std::chrono::milliseconds pause,
             size_t piece = 1) {
    Reply r;
    r.status = status;
    r.content_length = static_cast<long long>(body.size());
    Queue q;
    q.pause = pause;
    q.due = Clock::now() + pause;
    for (size_t at = 0; at < body.size(); at += piece) {
      auto gate = std::make_shared<Gate>();
      r.WaitFor(gate).Chunk(body.substr(at, piece));
      q.gates.push_back(std::move(gate));
    }
    if (q.gates.empty()) return r;
    {
      std::lock_guard<std::mutex> lock(mu_);
      queues_.push_back(std::move(q));
    }
    cv_.notify_all();
    return r;
  }

 private:
  struct Queue {
    std::chrono::milliseconds pause{0};
    Clock::time_point due;
    std::vector<std::shared_ptr<Gate>> gates;  // opened front to back
    size_t next = 0;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(mu_);
    while (!stop_) {
      auto now = Clock::now();
      auto wake = now + std::chrono::seconds(1);
      for (auto it = queues_.begin(); it != queues_.end();) {
        if (it->due <= now) {
          it->gates[it->next++]->Open();
          it->due = now + it->pause;
        }
        if (it->next == it->gates.size()) {
          it = queues_.erase(it);
          continue;
        }
        wake = std::min(wake, it->due);
        ++it;
      }
      cv_.wait_until(lock, wake);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::list<Queue> queues_;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace fake
