#include "pkg/logs/printer.h"

#include <algorithm>
#include <thread>

#include "platform/secrets/secrets.h"

namespace logs {

namespace {

// A block is handed over before each wait for more of the stream, and
// once its records reach this size: large enough that handing over costs
// little beside the formatting.
constexpr size_t kBlockBytes = 256 << 10;
// More would wait for the reader.
constexpr size_t kMaxWorkers = 4;

}  // namespace

struct Printer::Block {
  struct Span {
    const char* data;  // a record viewed in storage, or null for one copied
    size_t offset;     // of a copied record in records
    size_t size;
  };
  std::vector<Span> spans;                           // the records, in order
  std::string records;                               // the copied ones
  std::vector<io::BufferedReader::Storage> storage;  // kept for views of later blocks too
  size_t viewed = 0;                                 // bytes of the records viewed

  size_t Bytes() const { return records.size() + viewed; }
  std::string lines;
  errors::Error err;  // the first record that failed; lines holds those before it
  bool done = false;

  // Everything but the storage.
  void Clear() {
    records.clear();
    spans.clear();
    viewed = 0;
    lines.clear();
    err = {};
    done = false;
  }
};

size_t Printer::DefaultWorkers() {
  const size_t n = std::thread::hardware_concurrency();
  // One processor stays the reader's.
  return n <= 1 ? 0 : std::min(n - 1, kMaxWorkers);
}

Printer::Printer(iostreams::IOStreams& io, Format format, size_t workers,
                 std::function<void()> on_failure)
    : io_(io),
      format_(format),
      on_failure_(std::move(on_failure)),
      limit_(2 * workers + 2),
      filling_(std::make_unique<Block>()) {
  for (size_t i = 0; i < workers; ++i) {
    if (workers_.emplace_back().Start("the log printer", [this] { Work(); })) {
      workers_.pop_back();
      break;  // fewer workers, or none: the handing thread formats
    }
  }
}

Printer::~Printer() { (void)Finish(); }

void Printer::Add(std::string_view record) {
  filling_->spans.push_back({nullptr, filling_->records.size(), record.size()});
  filling_->records.append(record);
  if (filling_->Bytes() >= kBlockBytes) Hand();
}

void Printer::Add(std::span<const std::string_view> records, std::string_view region) {
  const char* lo = region.data();
  const char* hi = lo + region.size();
  for (std::string_view r : records) {
    if (r.data() < lo || r.data() + r.size() > hi) {
      Add(r);
      continue;
    }
    filling_->spans.push_back({r.data(), 0, r.size()});
    filling_->viewed += r.size();
    viewing_ = true;
    if (filling_->Bytes() >= kBlockBytes) Hand();
  }
}

void Printer::Keep(io::BufferedReader::Storage spent) {
  if (!spent) return;
  std::unique_lock lock(mu_);
  // Blocks are written in order: kept with the block being filled, the
  // storage outlives every block that took views into it.
  if (viewing_) {
    filling_->storage.push_back(std::move(spent));
  } else {
    spare_storage_.push_back(std::move(spent));
  }
  viewing_ = false;
}

io::BufferedReader::Storage Printer::Spare(size_t size) {
  std::unique_lock lock(mu_);
  if (size != storage_size_) {
    spare_storage_.clear();
    storage_size_ = size;
  }
  if (spare_storage_.empty()) return io::BufferedReader::Storage(new char[size]);
  auto spare = std::move(spare_storage_.back());
  spare_storage_.pop_back();
  return spare;
}

void Printer::FormatBlock(Block& b, ostrel::models::LogEntry& scratch) const {
  // Masked here, on the worker that makes the lines, a piece at a time
  // while the piece is in its cache, rather than by the terminal's mask
  // after they crossed to the writing thread: a block holds whole lines,
  // so no secret is cut.
  secrets::GrowingMask mask;
  for (const Block::Span& span : b.spans) {
    std::string_view record(span.data ? span.data : b.records.data() + span.offset, span.size);
    if (auto err = format_(record, scratch, b.lines)) {
      b.err = std::move(err);
      break;  // the lines before it are still written, so masked too
    }
    mask.Look(b.lines);
  }
  mask.Finish(b.lines);
}

void Printer::Hand() {
  if (filling_->spans.empty()) return;
  std::unique_lock lock(mu_);
  if (failed_) {
    Drop(*filling_);
    return;
  }
  if (workers_.empty()) {
    lock.unlock();
    FormatBlock(*filling_, inline_scratch_);
    filling_->done = true;
    lock.lock();
    flight_.push_back(std::move(filling_));
    next_ = flight_.size();
    WriteDone(lock);
  } else {
    space_cv_.wait(lock, [&] { return failed_ || flight_.size() < limit_; });
    if (failed_) {
      Drop(*filling_);
      return;
    }
    flight_.push_back(std::move(filling_));
    work_cv_.notify_one();
  }
  filling_ = NewBlock(lock);
}

void Printer::Drop(Block& b) {
  // Clear keeps the storage: a worker may still be reading an earlier
  // block's views into it. It goes when the printer does.
  b.Clear();
}

void Printer::Recycle(Block& b, std::unique_lock<std::mutex>&) {
  for (auto& st : b.storage) spare_storage_.push_back(std::move(st));
  b.storage.clear();
  b.Clear();
}

std::unique_ptr<Printer::Block> Printer::NewBlock(std::unique_lock<std::mutex>&) {
  if (spare_.empty()) return std::make_unique<Block>();
  auto b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

void Printer::Work() {
  ostrel::models::LogEntry scratch;
  std::unique_lock lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [&] { return failed_ || stopping_ || next_ < flight_.size(); });
    if (failed_ || next_ >= flight_.size()) return;  // failed, or stopping with all taken
    Block* b = flight_[next_++].get();
    lock.unlock();
    FormatBlock(*b, scratch);
    lock.lock();
    b->done = true;
    WriteDone(lock);
  }
}

void Printer::WriteDone(std::unique_lock<std::mutex>& lock) {
  if (writing_) return;  // the writer takes this block too once it is at the front
  writing_ = true;
  while (!failed_ && !flight_.empty() && flight_.front()->done) {
    std::unique_ptr<Block> b = std::move(flight_.front());
    flight_.pop_front();
    --next_;
    lock.unlock();
    if (!b->lines.empty()) {
      // A block's lines in one write: lines of other tasks never mix into one.
      (void)io_.RawOut().Write(b->lines);
      io_.Flush();
    }
    lock.lock();
    if (b->err) Fail(std::move(b->err), lock);
    Recycle(*b, lock);
    spare_.push_back(std::move(b));
    space_cv_.notify_all();
  }
  writing_ = false;
}

void Printer::Fail(errors::Error err, std::unique_lock<std::mutex>& lock) {
  failed_ = true;
  failure_ = std::move(err);
  work_cv_.notify_all();
  space_cv_.notify_all();
  if (on_failure_) {
    auto callback = std::move(on_failure_);
    on_failure_ = nullptr;
    lock.unlock();
    callback();
    lock.lock();
  }
}

bool Printer::Failed() const {
  std::lock_guard lock(mu_);
  return failed_;
}

errors::Error Printer::Finish() {
  Hand();
  std::vector<task::Task> workers;
  {
    std::unique_lock lock(mu_);
    stopping_ = true;
    work_cv_.notify_all();
    // Without workers every block was written as it was handed over.
    space_cv_.wait(lock, [&] { return failed_ || flight_.empty(); });
    workers.swap(workers_);
  }
  workers.clear();  // joined
  std::lock_guard lock(mu_);
  flight_.clear();  // after a failure: blocks no one writes
  next_ = 0;
  return failure_;
}

}  // namespace logs
