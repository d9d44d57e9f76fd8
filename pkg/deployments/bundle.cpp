#include "pkg/deployments/bundle.h"

#include <fmt/core.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "pkg/commands/commonflags/messages.h"
#include "platform/digest/digest.h"
#include "platform/fs/stat.h"
#include "platform/gzip/parallel.h"
#include "platform/os/os.h"
#include "platform/tar/tar.h"
#include "platform/task/task.h"

namespace deployments {

// The bundle's bytes are kept in pieces of this size: blocks this large
// are mapped from the system one by one and given back the moment they
// are freed, so TakeBytes, freeing each piece as it joins it, holds the
// bundle once plus one piece. (33 MiB pieces, beyond any threshold of the
// C library's, measured 21 MiB more at the peak than these.)
constexpr size_t kPieceSize = 8u << 20;
// A piece is written once and kept: aligned to huge pages and hinted so,
// it faults in per 2 MiB from its first byte. (A fault per 4 KiB of the
// bundle cost about a tenth of the processor time of packing.)
constexpr std::align_val_t kPieceAlign{2u << 20};

void Bundle::FreePiece::operator()(char* p) const { ::operator delete(p, kPieceAlign); }

// Collects the compressed bytes and hashes them as they come.
class BundleSink : public io::Writer {
 public:
  explicit BundleSink(Bundle& b) : b_(b) {}
  errors::Error Write(std::string_view data) override {
    md5_.Update(data);
    while (!data.empty()) {
      size_t used = b_.size_ % kPieceSize;
      if (used == 0) {
        char* fresh = static_cast<char*>(::operator new(kPieceSize, kPieceAlign));
        b_.pieces_.emplace_back(fresh);
        os::PreferHugePages(fresh, kPieceSize);
      }
      size_t n = std::min(data.size(), kPieceSize - used);
      std::copy_n(data.data(), n, b_.pieces_.back().get() + used);
      b_.size_ += n;
      data.remove_prefix(n);
    }
    return {};
  }
  void Finish() {
    auto sum = md5_.Sum();
    b_.md5_ =
        digest::Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
  }

 private:
  Bundle& b_;
  digest::Md5 md5_;
};

std::vector<std::string_view> Bundle::Pieces() const {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < pieces_.size(); ++i) {
    out.emplace_back(pieces_[i].get(), std::min(kPieceSize, size_ - i * kPieceSize));
  }
  return out;
}

std::string Bundle::Bytes() const {
  std::string out;
  out.reserve(size_);
  for (std::string_view p : Pieces()) out += p;
  return out;
}

std::string Bundle::TakeBytes() && {
  std::string out;
  out.reserve(size_);
  os::PreferHugePages(out.data(), size_);
  std::vector<std::string_view> pieces = Pieces();
  for (size_t i = 0; i < pieces.size(); ++i) {
    out += pieces[i];
    pieces_[i].reset();
  }
  pieces_.clear();
  size_ = 0;
  return out;
}

namespace {

class PiecesReader : public io::Reader {
 public:
  explicit PiecesReader(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    while (i_ < pieces_.size() && off_ == pieces_[i_].size()) ++i_, off_ = 0;
    if (i_ == pieces_.size()) return io::Eof();
    size_t k = std::min(n, pieces_[i_].size() - off_);
    std::copy_n(pieces_[i_].data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::vector<std::string_view> pieces_;
  size_t i_ = 0, off_ = 0;
};

// Permission bits as deployed: readable by all, executable by all,
// writable by the owner only when it was.
uint32_t DeployedPerm(uint32_t perm) { return (perm & 0644) | 0111; }

// What packing one recorded path needs from the file system, gathered by
// reader threads ahead of the archive: on one thread the system calls of
// the many small files take longer than compressing them on all. The
// content is read by the archive, straight into the compressor's block:
// read here, it would be copied there once more from memory touched anew.
struct Gathered {
  std::string left_out;  // why the path is left out; empty when it is packed
  fs::FileInfo info;     // of the opened file for a regular file
  std::string link_target;
  std::unique_ptr<fs::File> file;  // a regular file, open
};

// A regular file is left open for the archive to read.
Gathered Gather(const std::string& abs) {
  Gathered g;
  auto info = fs::Lstat(abs);
  if (!info.ok()) {
    g.left_out = info.error().message();
    return g;
  }
  g.info = *info;
  if (info->type == fs::FileType::kSymlink) {
    auto target = fs::Readlink(abs);
    if (!target.ok()) {
      g.left_out = target.error().message();
    } else {
      g.link_target = std::move(*target);
    }
    return g;
  }
  if (info->type != fs::FileType::kRegular) return g;
  // Opened without following a link and without blocking; the header
  // describes the file that was opened.
  auto file = fs::OpenRegular(abs, &g.info);
  if (!file.ok()) {
    g.left_out = file.error().message();
    return g;
  }
  g.file = std::move(*file);
  return g;
}

// Gathers the paths in order on a few threads, at most some dozens of
// open files ahead of the archive; with no thread to be had, each as the
// archive asks for it.
class Gatherer {
 public:
  Gatherer(const Directory& dir, unsigned readers) : rels_(dir.RelativeFileNames()) {
    base_ = dir.Dir();
    if (base_.empty() || base_.back() != '/') base_ += '/';
    for (unsigned i = 0; i < readers; ++i) {
      if (threads_.emplace_back().Start("the file reader", [this] { Run(); })) {
        threads_.pop_back();
        break;  // fewer readers
      }
    }
  }
  ~Gatherer() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    room_cv_.notify_all();
    threads_.clear();  // joined
  }
  Gatherer(const Gatherer&) = delete;
  Gatherer& operator=(const Gatherer&) = delete;

  size_t size() const { return rels_.size(); }
  const std::string& Rel(size_t i) const { return rels_[i]; }

  // The next path's, in order.
  Gathered Next() {
    if (threads_.empty()) return Gather(base_ + rels_[next_out_++]);
    if (ready_.empty()) {
      std::unique_lock<std::mutex> lock(mu_);
      open_ -= released_open_;
      released_open_ = 0;
      if (done_.count(next_out_) == 0) {
        waiting_ = true;
        WakeReaders();
        ready_cv_.wait(lock, [&] { return done_.count(next_out_) != 0; });
        waiting_ = false;
      }
      // Everything ready in order, under one lock.
      for (auto it = done_.find(next_out_); it != done_.end() && it->first == next_out_;
           it = done_.erase(it)) {
        ready_.push_back(std::move(it->second));
        ++next_out_;
      }
      WakeReaders();
    }
    Gathered g = std::move(ready_.front());
    ready_.pop_front();
    if (g.file) ++released_open_;
    return g;
  }

 private:
  // Readers that stopped at the limits go on once half the room is free
  // (or the archive waits for a path nobody has taken), so a wake-up
  // costs one per many paths, not one per path.
  void WakeReaders() {
    if (idle_readers_ == 0) return;
    bool starved = next_take_ == next_out_;
    if (starved || (open_ <= kMaxOpen / 2 && next_take_ - next_out_ <= kMaxAhead / 2)) {
      room_cv_.notify_all();
    }
  }

  void Run() {
    std::vector<Gathered> got;
    for (;;) {
      size_t first, count;
      {
        std::unique_lock<std::mutex> lock(mu_);
        // The path the archive waits for is always taken.
        auto may_take = [&] {
          return stop_ || next_take_ == rels_.size() || next_take_ == next_out_ ||
                 (open_ < kMaxOpen && next_take_ - next_out_ < kMaxAhead);
        };
        if (!may_take()) {
          ++idle_readers_;
          room_cv_.wait(lock, may_take);
          --idle_readers_;
        }
        if (stop_ || next_take_ == rels_.size()) return;
        // Paths go in runs, so the lock is taken once per run, not per path.
        first = next_take_;
        count = std::min(kRun, rels_.size() - first);
        next_take_ += count;
      }
      got.clear();
      for (size_t k = 0; k < count; ++k) got.push_back(Gather(base_ + rels_[first + k]));
      std::lock_guard<std::mutex> lock(mu_);
      for (size_t k = 0; k < count; ++k) {
        if (got[k].file) ++open_;
        done_.emplace(first + k, std::move(got[k]));
      }
      if (waiting_ && first == next_out_) ready_cv_.notify_one();
    }
  }

  // Paths ahead, paths in a run, files left open ahead.
  static constexpr size_t kMaxAhead = 1024, kRun = 16, kMaxOpen = 64;
  const std::vector<std::string>& rels_;
  std::string base_;
  std::mutex mu_;
  std::condition_variable ready_cv_, room_cv_;
  size_t next_take_ = 0, next_out_ = 0;
  std::deque<Gathered> ready_;  // taken from done_, the archive's alone
  size_t open_ = 0;             // files open ahead
  size_t released_open_ = 0;    // of ready_'s, given out since
  std::map<size_t, Gathered> done_;
  bool stop_ = false, waiting_ = false;
  unsigned idle_readers_ = 0;
  std::vector<task::Task> threads_;  // last: joined before the rest goes
};

class Packer {
 public:
  Packer(iostreams::IOStreams& ios, tar::Writer& tw) : ios_(ios), tw_(tw) {}

  // Adds one recorded path; only a failure of the archive itself is an
  // error, a path that cannot be read is left out.
  errors::Error Add(const std::string& rel, Gathered& g) {
    if (!g.left_out.empty()) return LeaveOut(rel, g.left_out);
    const fs::FileInfo& info = g.info;
    tar::Header h;
    h.name = rel;
    h.mtime = info.mtime_sec;
    uint32_t perm = DeployedPerm(info.perm);
    switch (info.type) {
      case fs::FileType::kRegular: {
        h.type = tar::Type::kRegular;
        h.mode = tar::kModeRegular | perm;
        h.size = info.size;
        if (auto err = tw_.WriteHeader(h)) return err;
        return CopyContent(tw_, *g.file, rel, ios_);
      }
      case fs::FileType::kDirectory:
        h.name += '/';
        h.type = tar::Type::kDirectory;
        h.mode = tar::kModeDirectory | perm;
        break;
      case fs::FileType::kSymlink:
        h.type = tar::Type::kSymlink;
        h.mode = tar::kModeSymlink | perm;
        h.linkname = g.link_target;
        break;
      case fs::FileType::kCharDevice:
      case fs::FileType::kBlockDevice: {
        bool chr = info.type == fs::FileType::kCharDevice;
        h.type = chr ? tar::Type::kCharDevice : tar::Type::kBlockDevice;
        h.mode = (chr ? tar::kModeCharDevice : tar::kModeBlockDevice) | perm;
        h.devmajor = info.dev_major;
        h.devminor = info.dev_minor;
        break;
      }
      case fs::FileType::kFifo:
        h.type = tar::Type::kFifo;
        h.mode = tar::kModeFifo | perm;
        break;
      case fs::FileType::kSocket:
        return LeaveOut(rel, "a socket cannot be packed");
      case fs::FileType::kOther:
        return LeaveOut(rel, "unknown file type");
    }
    return tw_.WriteHeader(h);
  }

 private:
  errors::Error LeaveOut(const std::string& rel, const std::string& why) {
    Tell(fmt::format("failed to pack {}, left out of the bundle: {}", rel, why));
    return {};
  }

  void Tell(const std::string& line) { commonflags::UnfortunateMessage(ios_, "{}", line); }

  iostreams::IOStreams& ios_;
  tar::Writer& tw_;
};

}  // namespace

errors::Error CopyContent(tar::Writer& tw, io::Reader& content, const std::string& rel,
                          iostreams::IOStreams& ios) {
  auto tell = [&](const std::string& line) { commonflags::UnfortunateMessage(ios, "{}", line); };
  const int64_t declared = tw.Remaining();
  errors::Error read_error;
  if (auto err = tw.ReadContent(content, read_error)) return err;
  if (read_error) {
    if (io::IsEof(read_error)) {
      tell(fmt::format("{} shrank while it was packed; its last {} bytes are zeros in the bundle",
                       rel, tw.Remaining()));
    } else {
      tell(fmt::format(
          "failed to read {} while it was packed; its last {} bytes are zeros in the bundle: {}",
          rel, tw.Remaining(), read_error.message()));
    }
    return tw.FillRemaining();
  }
  char probe;
  if (content.Read(&probe, 1).ok()) {
    tell(fmt::format("{} grew while it was packed; only its first {} bytes are in the bundle", rel,
                     declared));
  }
  return {};
}

std::unique_ptr<io::Reader> Bundle::NewReader() const {
  return std::make_unique<PiecesReader>(Pieces());
}

errors::Result<Bundle> PackBundle(const Directory& dir, iostreams::IOStreams& ios,
                                  unsigned threads) {
  Bundle b;
  BundleSink sink(b);
  errors::Error err;
  {
    gzip::ParallelWriter gz(sink, {6, threads});
    tar::Writer tw(gz);
    Packer packer(ios, tw);
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    Gatherer gather(dir, std::min(4u, threads != 0 ? threads : cores));
    for (size_t i = 0; i < gather.size() && !err; ++i) {
      Gathered g = gather.Next();
      err = packer.Add(gather.Rel(i), g);
    }
    if (!err) err = tw.Close();
    errors::Error closed = gz.Close();
    if (!err) err = closed;
  }
  if (err) return err;
  sink.Finish();
  return b;
}

}  // namespace deployments
