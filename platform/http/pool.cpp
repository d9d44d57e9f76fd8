/*
 * Keeps resting connections in one deque per key, all under one mutex. Put appends at the back and
 * Take pops from the back, so the front is the oldest and is where Expire and a full key drop
 * entries. Dropped connections move to a local deque that outlives the lock, so they close after
 * it is released.
 */
#include "platform/http/pool.h"

namespace http::detail {

Pool::~Pool() { Clear(); }

void Pool::Expire(Clock::time_point now, std::deque<Entry>& gone) {
  for (auto it = idle_.begin(); it != idle_.end();) {
    auto& list = it->second;
    while (!list.empty() && now - list.front().since >= options_.idle_time) {
      gone.push_back(std::move(list.front()));
      list.pop_front();
    }
    it = list.empty() ? idle_.erase(it) : std::next(it);
  }
}

void Pool::Put(const std::string& key, std::unique_ptr<Idle> conn, Clock::time_point now) {
  // Closed outside the lock: closing may write to the peer.
  std::deque<Entry> gone;
  if (options_.per_key == 0) return;
  std::lock_guard lock(mu_);
  // Must run before the list is looked up, since it may erase this key's list and leave the
  // reference dangling.
  Expire(now, gone);
  auto& list = idle_[key];
  while (list.size() >= options_.per_key) {
    gone.push_back(std::move(list.front()));
    list.pop_front();
  }
  list.push_back({std::move(conn), now});
}

std::unique_ptr<Idle> Pool::Take(const std::string& key, Clock::time_point now) {
  std::deque<Entry> gone;
  for (;;) {
    std::unique_ptr<Idle> conn;
    {
      std::lock_guard lock(mu_);
      Expire(now, gone);
      auto it = idle_.find(key);
      if (it == idle_.end()) return nullptr;
      // A list left empty is erased from the map, so one that is found has a back entry.
      conn = std::move(it->second.back().conn);
      it->second.pop_back();
      if (it->second.empty()) idle_.erase(it);
    }
    // Looked at outside the lock: it is ours now.
    if (conn->Usable()) return conn;
    gone.push_back({std::move(conn), now});
  }
}

void Pool::Clear() {
  // Declared before the lock, so it is destroyed after unlocking and the connections close without
  // holding up other callers.
  std::map<std::string, std::deque<Entry>> gone;
  std::lock_guard lock(mu_);
  gone.swap(idle_);
}

size_t Pool::Size() const {
  std::lock_guard lock(mu_);
  size_t n = 0;
  for (const auto& [key, list] : idle_) n += list.size();
  return n;
}

Pool& SharedPool() {
  // Never destroyed: the process may end with clients still at work.
  static Pool* pool = new Pool();
  return *pool;
}

}  // namespace http::detail
