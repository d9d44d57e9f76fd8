// The printing half of a log follow: records go in, in stream order, in
// blocks; worker threads turn them into lines, and the lines of each block
// go out whole, in the order the blocks came. A busy stream's records are
// then formatted on as many processors as there are workers, while the
// reader goes on reading.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/models/stacks.h"
#include "platform/errors/error.h"
#include "platform/io/buffered.h"
#include "platform/iostreams/iostreams.h"
#include "platform/task/task.h"

namespace logs {

// Aligned so that the workers' state shares no cache line with the reader's
// objects around it.
class alignas(64) Printer {
 public:
  // Appends the line of one record to out, or fails for a record it cannot
  // read; scratch is the calling worker's own.
  using Format = errors::Error (*)(std::string_view record, ostrel::models::LogEntry& scratch,
                                   std::string& out);

  // With no workers, each block is formatted and written on the thread that
  // hands it over. on_failure runs once, on the thread that found the first
  // failure, as soon as it is known: the follow then stops reading.
  Printer(iostreams::IOStreams& io, Format format, size_t workers,
          std::function<void()> on_failure = {});
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // Takes a copy of record into the block being filled, which is handed
  // over once it is large.
  void Add(std::string_view record);
  // The same for each of records, except that those inside region (the
  // storage the stream is read into now) are not copied: the block keeps
  // views of them, and the storage must then come to Keep once it is
  // spent.
  void Add(std::span<const std::string_view> records, std::string_view region);
  // Storage the stream was read into and whose bytes are all taken, of the
  // size that Spare is asked for: it stays with the block being filled
  // when views were taken into it, and comes back as a spare once the
  // block's lines are out.
  void Keep(io::BufferedReader::Storage spent);
  // Storage of `size` bytes to read the stream into: a spare, or new.
  // Every call asks for the same size.
  io::BufferedReader::Storage Spare(size_t size);
  // Hands over the block being filled: its lines go out as soon as they are
  // formatted. Called before each wait for more of the stream, so no line
  // waits while the stream is silent. Waits while many blocks are in
  // flight.
  void Hand();
  // True once a record failed: nothing after it is printed.
  bool Failed() const;
  // Hands over the last block, waits until every line before the first
  // failure is out, and stops the workers; the first failure, if any.
  errors::Error Finish();

  // The workers a follow uses on this machine.
  static size_t DefaultWorkers();

 private:
  struct Block;

  void Work();
  // Formats every record of b until one fails.
  void FormatBlock(Block& b, ostrel::models::LogEntry& scratch) const;
  // Writes the blocks that are done at the front, while no one else does;
  // called with lock held, which it releases around each write.
  void WriteDone(std::unique_lock<std::mutex>& lock);
  void Fail(errors::Error err, std::unique_lock<std::mutex>& lock);
  std::unique_ptr<Block> NewBlock(std::unique_lock<std::mutex>& lock);
  // Clears b for its next use; its storage goes back to the spares.
  void Recycle(Block& b, std::unique_lock<std::mutex>& lock);
  // Clears the records of a block that is not to be printed.
  void Drop(Block& b);

  iostreams::IOStreams& io_;
  const Format format_;
  std::function<void()> on_failure_;
  size_t limit_;  // blocks in flight before Hand waits

  std::unique_ptr<Block> filling_;
  bool viewing_ = false;                     // views were taken into the storage being filled
  ostrel::models::LogEntry inline_scratch_;  // for formatting without workers

  // What the workers share, on lines of its own.
  alignas(64) mutable std::mutex mu_;
  std::condition_variable work_cv_;            // a block to format, or the end
  std::condition_variable space_cv_;           // room in flight, or everything written
  std::deque<std::unique_ptr<Block>> flight_;  // handed over, not yet written
  size_t next_ = 0;                            // first block of flight_ not yet taken
  std::vector<std::unique_ptr<Block>> spare_;  // written blocks, for their storage
  std::vector<io::BufferedReader::Storage> spare_storage_;
  size_t storage_size_ = 0;  // of the spares
  bool writing_ = false;
  bool stopping_ = false;
  bool failed_ = false;
  errors::Error failure_;
  std::vector<task::Task> workers_;
};

}  // namespace logs
