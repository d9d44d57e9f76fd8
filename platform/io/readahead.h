// Reads a source on a thread of its own, a few pieces ahead of the caller,
// so that the caller's work and the source's reads (system calls, a
// transfer's decoding) run side by side. Each piece is read into storage of
// its own, which goes to the caller whole: nothing is copied on the way.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/io/io.h"
#include "platform/task/task.h"

namespace io {

class ReadAhead {
 public:
  using Storage = std::unique_ptr<char[]>;

  // Reads src in pieces of up to `size` bytes, at most `ahead` of them
  // ahead, each into storage from `storage` (of `size` bytes). unblock ends
  // a read of src that waits (a body's Close, say); Stop calls it. When no
  // thread can be started, Take reads src itself.
  ReadAhead(Reader& src, size_t size, size_t ahead, std::function<Storage()> storage,
            std::function<void()> unblock);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece, in order, into `into` (what was there goes): its size.
  // After the last piece, the source's failure or end as it came. Waits
  // while nothing is read ahead.
  errors::Result<size_t> Take(Storage& into);
  // Ends the reading: unblocks the source and joins the thread. Takes after
  // it fail. Idempotent.
  void Stop();

 private:
  struct Piece {
    Storage data;
    size_t size = 0;
  };
  void Run();

  Reader& src_;
  const size_t size_;
  const size_t ahead_;
  std::function<Storage()> storage_;
  std::function<void()> unblock_;

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Piece> filled_;
  bool stop_ = false;
  bool done_ = false;  // the source failed or ended: end_ is its result
  errors::Error end_;
  bool threaded_ = false;  // set once, before any Take
  task::Task thread_;      // last: stopped before the rest goes
};

}  // namespace io
