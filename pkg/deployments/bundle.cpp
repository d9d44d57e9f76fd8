#include "pkg/deployments/bundle.h"

#include <fmt/format.h>

#include <algorithm>

#include "pkg/commands/commonflags/messages.h"
#include "platform/digest/digest.h"
#include "platform/fs/stat.h"
#include "platform/gzip/parallel.h"
#include "platform/tar/tar.h"

namespace deployments {

// Collects the compressed bytes and hashes them as they come.
class BundleSink : public io::Writer {
 public:
  explicit BundleSink(Bundle& b) : b_(b) {}
  errors::Error Write(std::string_view data) override {
    md5_.Update(data);
    b_.pieces_.emplace_back(data);
    b_.size_ += data.size();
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

std::string Bundle::Bytes() const {
  std::string out;
  out.reserve(size_);
  for (auto& p : pieces_) out += p;
  return out;
}

namespace {

class PiecesReader : public io::Reader {
 public:
  explicit PiecesReader(const std::vector<std::string>& pieces) : pieces_(pieces) {}
  errors::Result<size_t> Read(char* buf, size_t n) override {
    while (i_ < pieces_.size() && off_ == pieces_[i_].size()) ++i_, off_ = 0;
    if (i_ == pieces_.size()) return io::Eof();
    size_t k = std::min(n, pieces_[i_].size() - off_);
    std::copy_n(pieces_[i_].data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  const std::vector<std::string>& pieces_;
  size_t i_ = 0, off_ = 0;
};

// Permission bits as deployed: readable by all, executable by all,
// writable by the owner only when it was.
uint32_t DeployedPerm(uint32_t perm) { return (perm & 0644) | 0111; }

class Packer {
 public:
  Packer(const Directory& dir, iostreams::IOStreams& ios, tar::Writer& tw)
      : dir_(dir), ios_(ios), tw_(tw) {}

  // Adds one recorded path; only a failure of the archive itself is an
  // error, a path that cannot be read is left out.
  errors::Error Add(const std::string& rel) {
    std::string abs = dir_.Dir();
    if (abs.empty() || abs.back() != '/') abs += '/';
    abs += rel;
    auto info = fs::Lstat(abs);
    if (!info.ok()) return LeaveOut(rel, info.error().message());
    tar::Header h;
    h.name = rel;
    h.mtime = info->mtime_sec;
    uint32_t perm = DeployedPerm(info->perm);
    switch (info->type) {
      case fs::FileType::kRegular:
        return AddFile(rel, abs, h);
      case fs::FileType::kDirectory:
        h.name += '/';
        h.type = tar::Type::kDirectory;
        h.mode = tar::kModeDirectory | perm;
        break;
      case fs::FileType::kSymlink: {
        auto target = fs::Readlink(abs);
        if (!target.ok()) return LeaveOut(rel, target.error().message());
        h.type = tar::Type::kSymlink;
        h.mode = tar::kModeSymlink | perm;
        h.linkname = *target;
        break;
      }
      case fs::FileType::kCharDevice:
      case fs::FileType::kBlockDevice: {
        bool chr = info->type == fs::FileType::kCharDevice;
        h.type = chr ? tar::Type::kCharDevice : tar::Type::kBlockDevice;
        h.mode = (chr ? tar::kModeCharDevice : tar::kModeBlockDevice) | perm;
        h.devmajor = info->dev_major;
        h.devminor = info->dev_minor;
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

  errors::Error AddFile(const std::string& rel, const std::string& abs, tar::Header& h) {
    // Opened without following a link and without blocking; the header
    // describes the file that was opened.
    auto file = fs::OpenRegular(abs);
    if (!file.ok()) return LeaveOut(rel, file.error().message());
    auto info = (*file)->Stat();
    if (!info.ok()) return LeaveOut(rel, info.error().message());
    h.type = tar::Type::kRegular;
    h.mode = tar::kModeRegular | DeployedPerm(info->perm);
    h.mtime = info->mtime_sec;
    h.size = info->size;
    if (auto err = tw_.WriteHeader(h)) return err;
    return CopyContent(tw_, **file, rel, ios_);
  }

  const Directory& dir_;
  iostreams::IOStreams& ios_;
  tar::Writer& tw_;
};

}  // namespace

errors::Error CopyContent(tar::Writer& tw, io::Reader& content, const std::string& rel,
                          iostreams::IOStreams& ios) {
  auto tell = [&](const std::string& line) { commonflags::UnfortunateMessage(ios, "{}", line); };
  const int64_t declared = tw.Remaining();
  // Sized by the file, so the many small files cost no big buffer each.
  std::vector<char> buf(static_cast<size_t>(std::clamp<int64_t>(declared, 1, 256 * 1024)));
  while (tw.Remaining() > 0) {
    size_t want =
        static_cast<size_t>(std::min<int64_t>(tw.Remaining(), static_cast<int64_t>(buf.size())));
    auto n = content.Read(buf.data(), want);
    if (!n.ok()) {
      if (io::IsEof(n.error())) {
        tell(fmt::format("{} shrank while it was packed; its last {} bytes are zeros in the bundle",
                         rel, tw.Remaining()));
      } else {
        tell(fmt::format(
            "failed to read {} while it was packed; its last {} bytes are zeros in the bundle: {}",
            rel, tw.Remaining(), n.error().message()));
      }
      return tw.FillRemaining();
    }
    if (auto err = tw.Write(std::string_view(buf.data(), *n))) return err;
  }
  char probe;
  if (content.Read(&probe, 1).ok()) {
    tell(fmt::format("{} grew while it was packed; only its first {} bytes are in the bundle", rel,
                     declared));
  }
  return {};
}

std::unique_ptr<io::Reader> Bundle::NewReader() const {
  return std::make_unique<PiecesReader>(pieces_);
}

errors::Result<Bundle> PackBundle(const Directory& dir, iostreams::IOStreams& ios,
                                  unsigned threads) {
  Bundle b;
  BundleSink sink(b);
  errors::Error err;
  {
    gzip::ParallelWriter gz(sink, {6, threads, 128 * 1024});
    tar::Writer tw(gz);
    Packer packer(dir, ios, tw);
    for (const std::string& rel : dir.RelativeFileNames()) {
      err = packer.Add(rel);
      if (err) break;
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
