/*
 * Collects written bytes into blocks, deflates them on worker threads in whatever order they
 * finish, and joins the results in sequence as one gzip member. The caller's thread fills block_
 * and queues it in Submit; a worker moves the result to done_; the collector takes the results by
 * number and gives their places back. The queues, spare buffers and first error are shared under
 * mu_, while block_, dict_ and filled_ belong to the caller's thread, so calls must not overlap.
 * Close ends the stream and must come last.
 */
#include "platform/gzip/parallel.h"

#include <zlib.h>

#include <algorithm>
#include <thread>

#include "platform/gzip/block.h"

namespace gzip {
namespace {

// Deflate matches reach back no further, so a longer dictionary would gain nothing.
constexpr size_t kWindow = 32 * 1024;

void PutLE32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

ParallelWriter::ParallelWriter(io::Writer& out, ParallelOptions options)
    : out_(out), opt_(options) {
  unsigned n = opt_.threads != 0 ? opt_.threads : std::max(1u, std::thread::hardware_concurrency());
  if (opt_.block_size == 0) opt_.block_size = block::DefaultBlockSize();
  opt_.block_size = std::max<size_t>(opt_.block_size, kWindow);
  // A block or two beyond the workers' keeps them busy while one is slow;
  // more would only hold memory.
  max_in_flight_ = n + 2;
  block_.resize(opt_.block_size);
  // The writer first: it writes nothing before the first block is done, so
  // a writer left without workers ends with nothing written.
  start_err_ = collector_.Start("the compressor's writer", [this] { Collector(); });
  if (start_err_) return;
  for (unsigned i = 0; i < n; ++i) {
    if (auto err = workers_.emplace_back().Start("the compressor", [this] { Worker(); })) {
      workers_.pop_back();
      if (workers_.empty()) start_err_ = err;
      break;  // fewer workers: those started do the work
    }
  }
  // Without workers the collector would wait for block 0 for ever, so stop_ releases it before the
  // join.
  if (!start_err_) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  done_cv_.notify_all();
  collector_.Join();
}

ParallelWriter::~ParallelWriter() {
  if (!closed_) (void)Close();
}

errors::Error ParallelWriter::FirstError() {
  std::lock_guard<std::mutex> lock(mu_);
  return err_;
}

errors::Error ParallelWriter::Write(std::string_view data) {
  if (start_err_) return start_err_;
  if (closed_) return errors::New("gzip: write after close");
  while (!data.empty()) {
    std::span<char> room = Room();
    size_t n = std::min(data.size(), room.size());
    std::copy_n(data.data(), n, room.data());
    data.remove_prefix(n);
    if (auto err = Commit(n)) return err;
  }
  return {};
}

std::span<char> ParallelWriter::Room() {
  return {block_.data() + filled_, block_.size() - filled_};
}

errors::Error ParallelWriter::Commit(size_t n) {
  if (start_err_) return start_err_;
  if (closed_) return errors::New("gzip: write after close");
  filled_ += n;
  if (filled_ < opt_.block_size) return {};
  Submit(false);
  // A failed compression shows here at a later block; a failed write to out_ shows in Close, as
  // the collector keeps it until its loop ends.
  return FirstError();
}

std::string ParallelWriter::TakeBuffer(size_t size) {
  std::string b;
  if (!free_.empty()) {
    b = std::move(free_.back());
    free_.pop_back();
  }
  // A block's buffer comes back whole but for the last: growing it clears
  // nothing in the steady state.
  b.resize(size);
  b.reserve(opt_.block_size);
  return b;
}

void ParallelWriter::Submit(bool last) {
  block_.resize(filled_);
  // Before any worker needs it.
  if (next_seq_ == 0) opt_.level = block::StreamLevel(opt_.level, block_);
  std::unique_lock<std::mutex> lock(mu_);
  // Blocks done but not yet collected count too, so one slow block limits what piles up behind it:
  // with 4 threads the seventh waits.
  room_cv_.wait(lock, [&] { return in_flight_ < max_in_flight_ || !err_.ok(); });
  // Buffers go round between the blocks in flight, so the steady state
  // allocates nothing.
  const bool primed = block::UsesDictionary();
  std::string next_dict = primed ? TakeBuffer(0) : std::string();
  std::string next_block = TakeBuffer(opt_.block_size);
  lock.unlock();
  if (primed) {
    // The next block's window: the last 32 KiB before it.
    size_t keep = std::min(kWindow, block_.size());
    // A block of 32 KiB or more fills the window alone; one of 20 KiB would take the last 12 KiB
    // of dict_ ahead of it.
    size_t from_old = std::min(kWindow - keep, dict_.size());
    next_dict.append(dict_, dict_.size() - from_old, from_old);
    next_dict.append(block_, block_.size() - keep, keep);
  }
  Job job{next_seq_++, opt_.level, std::move(dict_), std::move(block_), last};
  dict_ = std::move(next_dict);
  block_ = std::move(next_block);
  filled_ = 0;
  lock.lock();
  ++in_flight_;
  queue_.push_back(std::move(job));
  work_cv_.notify_one();
}

void ParallelWriter::Worker() {
  std::unique_ptr<block::Compressor> c;  // made at the first job, once the level is known
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      work_cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      // Tests the queue, not stop_, so jobs queued before the stop are still compressed.
      if (queue_.empty()) break;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (c == nullptr) c = block::NewCompressor(job.level, opt_.block_size);
    Done d{std::string(), 0, job.data.size(), job.last};
    bool ok = c != nullptr && c->Compress(job.dict, job.data, job.last, d.compressed);
    if (ok) d.crc = block::Crc32(job.data);
    std::lock_guard<std::mutex> lock(mu_);
    if (!ok && err_.ok()) err_ = errors::New("gzip: deflate failed");
    for (std::string* b : {&job.data, &job.dict}) {
      if (b->capacity() >= opt_.block_size && free_.size() < 2 * max_in_flight_ + 4) {
        free_.push_back(std::move(*b));
      }
    }
    // A failed block is filed too: the collector waits for every number in turn, and a gap would
    // hang Close.
    done_.emplace(job.seq, std::move(d));
    done_cv_.notify_all();
  }
}

void ParallelWriter::Collector() {
  // Header: no name, no time, unknown system.
  std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  errors::Error err;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t total = 0;
  for (uint64_t seq = 0;; ++seq) {
    Done d;
    {
      std::unique_lock<std::mutex> lock(mu_);
      done_cv_.wait(lock, [&] { return done_.count(seq) != 0 || stop_; });
      auto it = done_.find(seq);
      if (it == done_.end()) break;
      d = std::move(it->second);
      done_.erase(it);
      --in_flight_;
      room_cv_.notify_all();
    }
    if (seq == 0) err = out_.Write(header);
    // After a failed write blocks are still taken, or Submit would wait for places that never come
    // free.
    if (err.ok()) err = out_.Write(d.compressed);
    crc = crc32_combine(crc, d.crc, static_cast<z_off_t>(d.length));
    total += d.length;
    if (d.last) {
      std::string trailer;
      PutLE32(trailer, static_cast<uint32_t>(crc));
      // The field holds the length modulo 2^32: 5 GiB is stored as 1 GiB.
      PutLE32(trailer, static_cast<uint32_t>(total & 0xFFFFFFFFu));
      if (err.ok()) err = out_.Write(trailer);
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (err && err_.ok()) err_ = err;
  finished_ = true;
  room_cv_.notify_all();
}

errors::Error ParallelWriter::Close() {
  if (start_err_) return start_err_;
  if (closed_) return FirstError();
  closed_ = true;
  // Needed even when nothing is left: 64 KiB in 32 KiB blocks has been queued as two unmarked
  // blocks, and an empty third must end the stream.
  Submit(true);
  {
    std::unique_lock<std::mutex> lock(mu_);
    room_cv_.wait(lock, [&] { return finished_; });
    // Not before finished_: the collector breaks off when stopped while its next block is missing.
    stop_ = true;
    work_cv_.notify_all();
    done_cv_.notify_all();
  }
  for (auto& t : workers_) t.Join();
  collector_.Join();
  return FirstError();
}

}  // namespace gzip
