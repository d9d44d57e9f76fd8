// Gzip compression spread over threads: the input is cut into blocks that
// are deflated independently and joined, in order, into one gzip member
// that any reader inflates. The zlib back-end primes each block with the
// 32 KiB before it; the libdeflate one cannot, and uses larger blocks to
// keep the ratio close to one stream's. Input is held only for the blocks
// in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/io/io.h"
#include "platform/task/task.h"

namespace gzip {

struct ParallelOptions {
  int level = 6;
  unsigned threads = 0;   // 0: one per processor
  size_t block_size = 0;  // 0: the back-end's choice
};

class ParallelWriter : public io::BufferWriter {
 public:
  // The compressed stream goes to out, in order, from a thread of the
  // writer's own; out must not be used by anybody else until Close. With
  // fewer threads than asked for it uses those it got; with none every
  // write fails with the reason, and nothing goes to out.
  explicit ParallelWriter(io::Writer& out, ParallelOptions options = {});
  ~ParallelWriter() override;
  ParallelWriter(const ParallelWriter&) = delete;
  ParallelWriter& operator=(const ParallelWriter&) = delete;

  errors::Error Write(std::string_view data) override;
  // The rest of the block being filled: data read straight into it is
  // not copied once more.
  std::span<char> Room() override;
  errors::Error Commit(size_t n) override;
  // Compresses what is left, writes the trailer and waits for the threads.
  errors::Error Close();

 private:
  struct Job {
    uint64_t seq;
    int level;
    std::string dict;
    std::string data;
    bool last;
  };
  struct Done {
    std::string compressed;
    uint32_t crc;
    size_t length;
    bool last;
  };

  void Submit(bool last);
  // A buffer of size bytes, those it had left as they were, with room for
  // a block; requires mu_.
  std::string TakeBuffer(size_t size);
  void Worker();
  void Collector();
  errors::Error FirstError();

  io::Writer& out_;
  ParallelOptions opt_;
  std::string block_, dict_;  // block_ is a block long, its first filled_ bytes the data
  size_t filled_ = 0;
  uint64_t next_seq_ = 0;
  bool closed_ = false;

  std::mutex mu_;
  std::condition_variable work_cv_, done_cv_, room_cv_;
  std::deque<Job> queue_;
  std::vector<std::string> free_;  // buffers back from compressed blocks
  std::map<uint64_t, Done> done_;
  size_t in_flight_ = 0, max_in_flight_;
  bool stop_ = false, finished_ = false;
  errors::Error err_;
  errors::Error start_err_;  // no thread could be had
  std::vector<task::Task> workers_;
  task::Task collector_;
};

}  // namespace gzip
