// Idle keep-alive connections kept for the process, so that fresh clients
// reuse the connection an earlier request left behind. A connection is
// filed under a key naming everything that makes one connection differ
// from another (scheme, host, port, proxy, trust); a request only ever
// takes one filed under its own key. The pool holds a few per key, the
// most recently used first, and closes those idle for too long whenever
// it is used.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace http::detail {

// A back-end's connection at rest between two exchanges. Destroying it
// closes it.
class Idle {
 public:
  virtual ~Idle() = default;
  // False once the peer closed it, sent something unasked or it failed:
  // a connection in that state cannot take a request.
  virtual bool Usable() = 0;
};

class Pool {
 public:
  using Clock = std::chrono::steady_clock;

  struct Options {
    size_t per_key = 4;
    Clock::duration idle_time = std::chrono::seconds(30);
  };

  Pool() = default;
  explicit Pool(Options options) : options_(options) {}
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Files conn under key; the oldest of the key goes when it is full.
  void Put(const std::string& key, std::unique_ptr<Idle> conn,
           Clock::time_point now = Clock::now());
  // The most recently filed usable connection of key, or null. Those found
  // unusable on the way are closed.
  std::unique_ptr<Idle> Take(const std::string& key, Clock::time_point now = Clock::now());
  // Closes every connection held.
  void Clear();
  size_t Size() const;

 private:
  struct Entry {
    std::unique_ptr<Idle> conn;
    Clock::time_point since;
  };
  // Moves the entries idle past their time into gone; under mu_.
  void Expire(Clock::time_point now, std::deque<Entry>& gone);

  Options options_;
  mutable std::mutex mu_;
  std::map<std::string, std::deque<Entry>> idle_;  // oldest first
};

// The pool every client of the process shares.
Pool& SharedPool();

}  // namespace http::detail
