/*
 * Reads zip archives from a source that can be read at any offset, either memory or a file.
 * Reader::Open finds the end record, loads the central directory and turns each record into an
 * Entry with its kind and mode. Extract relies on that entry for sizes and checksum, asks
 * DataOffset where the data starts and passes it to a writer in pieces. Total size and checksum
 * are known only after the last piece, so a caller must discard what was written when an error
 * comes back. File reads move one stream position, so reads from the same file source must not
 * overlap.
 */
#include "platform/zip/zip.h"

#include <fmt/core.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/fs/stat.h"
#include "platform/strconv/escape.h"

namespace zip {

namespace {

// Signatures are compared after little-endian reading: 0x04034b50 stands in the archive as the
// bytes 50 4b 03 04, beginning with "PK".
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kZip64LocatorSig = 0x07064b50;
// The fixed parts of the three records. Names, extra fields and comments follow them with lengths
// of their own.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
// The comment length is a 16-bit field, which bounds how far from the end of the archive the end
// record can start.
constexpr size_t kMaxComment = 0xffff;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kFlagEncrypted = 0x1;

// Hosts of "version made by" whose external attributes hold a Unix mode.
constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMac = 19;

// Gives malformed or unsupported archives their own error type, which a caller can tell from a
// failed read.
errors::Error Bad(std::string text) { return errors::Error::Make<FormatError>(std::move(text)); }

// Names come from the archive: shown with their control characters escaped.
std::string Shown(const std::string& name) { return strconv::EscapeLine(name); }

// Goes through unsigned char because plain char may be signed, and a byte from 0x80 up would then
// spread its sign over the result. Reading byte by byte also works at any alignment and on any
// host byte order.
uint16_t U16(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
uint32_t U32(const char* p) {
  auto b = reinterpret_cast<const unsigned char*>(p);
  // Widened before the shift: a top byte of 0x80 or more, promoted to int and shifted by 24, would
  // run into the sign bit.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

class MemorySource : public Source {
 public:
  explicit MemorySource(std::string data) : data_(std::move(data)) {}
  uint64_t Size() const override { return data_.size(); }
  errors::Error ReadAt(char* buf, size_t n, uint64_t offset) override {
    // The offset is tested first so that the subtraction cannot wrap. Adding offset and n instead
    // could overflow and let a bad range through.
    if (offset > data_.size() || n > data_.size() - offset) return io::UnexpectedEof();
    std::memcpy(buf, data_.data() + offset, n);
    return {};
  }

 private:
  std::string data_;
};

class FileSource : public Source {
 public:
  FileSource(std::ifstream in, std::string path, uint64_t size)
      : in_(std::move(in)), path_(std::move(path)), size_(size) {}
  uint64_t Size() const override { return size_; }
  errors::Error ReadAt(char* buf, size_t n, uint64_t offset) override {
    if (offset > size_ || n > size_ - offset) return io::UnexpectedEof();
    // A short read leaves the end and fail bits set, and every later read would then fail too.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(buf, static_cast<std::streamsize>(n));
    // The range was checked against the size taken at opening, so a file that has shrunk since
    // then is noticed here.
    if (static_cast<size_t>(in_.gcount()) != n) {
      return errors::Errorf("read {}: cannot read at offset {}", path_, offset);
    }
    return {};
  }

 private:
  std::ifstream in_;
  std::string path_;
  uint64_t size_;
};

// The permission bits and kind an entry's attributes give.
void ModeOf(Entry& e, uint16_t made_by, uint32_t external) {
  // Either separator at the end marks a folder, since some archivers write backslashes.
  const bool named_folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
  // The high byte names the host system: a made_by of 0x0314 gives 3, a Unix host.
  const uint8_t host = static_cast<uint8_t>(made_by >> 8);
  const uint32_t unix_mode = external >> 16;
  // A Unix host that recorded no mode at all falls through to the MS-DOS attributes below.
  if ((host == kHostUnix || host == kHostMac) && unix_mode != 0) {
    switch (unix_mode & 0170000) {
      case 0120000:
        e.kind = Kind::kSymlink;
        break;
      case 0040000:
        e.kind = Kind::kFolder;
        break;
      case 0100000:
      // With type bits of a regular file or none, the name decides, so "src/" is still a folder.
      case 0:
        e.kind = named_folder ? Kind::kFolder : Kind::kFile;
        break;
      default:
        e.kind = Kind::kOther;
        break;
    }
    // Set-id and sticky bits are dropped here: 04755 becomes 0755.
    e.mode = unix_mode & 0777;
    return;
  }
  const bool read_only = (external & 0x01) != 0;
  const bool folder = named_folder || (external & 0x10) != 0;
  e.kind = folder ? Kind::kFolder : Kind::kFile;
  e.mode = read_only ? 0444 : 0666;
  // A folder needs execute bits to be entered, so 0666 becomes 0777 and a read-only 0444 becomes
  // 0555.
  if (folder) e.mode |= 0111;
}

}  // namespace

std::unique_ptr<Source> StringSource(std::string data) {
  return std::make_unique<MemorySource>(std::move(data));
}

errors::Result<std::unique_ptr<Source>> OpenFile(const std::string& path) {
  auto info = fs::Stat(path);
  if (!info.ok()) return info.error();
  // FileSource needs a size that is known and reads at any offset, which a folder or a pipe does
  // not offer.
  if (info->type != fs::FileType::kRegular) return errors::Errorf("{} is not a regular file", path);
  // The path is UTF-8 wherever the system's own narrow names are not.
  const std::u8string u8(path.begin(), path.end());
  // Binary mode matters on Windows, where text mode would translate line ends and shift the
  // offsets.
  std::ifstream in(std::filesystem::path(u8), std::ios::binary);
  if (!in) return errors::Errorf("open {}: cannot open the file", path);
  return std::unique_ptr<Source>(
      std::make_unique<FileSource>(std::move(in), path, static_cast<uint64_t>(info->size)));
}

errors::Result<Reader> Reader::Open(std::unique_ptr<Source> source) {
  Reader r{std::shared_ptr<Source>(std::move(source))};
  const uint64_t size = r.source_->Size();
  if (size < kEndSize) return Bad("not a valid zip file");

  // The end record is the last one whose comment reaches the end exactly.
  const uint64_t tail_len = std::min<uint64_t>(size, kEndSize + kMaxComment);
  std::string tail(tail_len, '\0');
  if (auto err = r.source_->ReadAt(tail.data(), tail.size(), size - tail_len)) return err;
  size_t end = std::string::npos;
  // Starts at the last position where a full record fits and walks back to 0. For a tail of 22
  // bytes i starts at 1, and the test of i-- makes the body look at index 0.
  for (size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
    // The signature alone could also occur inside a comment. With a 5-byte comment, the record
    // must start exactly 27 bytes before the end to match.
    if (U32(&tail[i]) == kEndSig && i + kEndSize + U16(&tail[i + 20]) == tail.size()) {
      end = i;
      break;
    }
  }
  if (end == std::string::npos) return Bad("not a valid zip file");
  const char* e = &tail[end];
  // Turns the index within the tail into an archive offset. In an archive of 100000 bytes the tail
  // is 65557 long and begins at 34443.
  const uint64_t end_offset = size - tail_len + end;
  const uint16_t disk = U16(e + 4), cd_disk = U16(e + 6);
  const uint16_t count_here = U16(e + 8), count = U16(e + 10);
  const uint32_t cd_size = U32(e + 12), cd_offset = U32(e + 16);
  // The zip64 locator is 20 bytes long and sits directly before the end record.
  if (end >= 20 && U32(&tail[end - 20]) == kZip64LocatorSig) {
    return Bad("zip64 archives are not supported");
  }
  if (disk != 0 || cd_disk != 0 || count_here != count) {
    return Bad("archives split over disks are not supported");
  }
  // Added in 64 bits, as the sum of two 32-bit fields could wrap and look small.
  if (static_cast<uint64_t>(cd_offset) + cd_size > end_offset) {
    return Bad("the central directory lies outside the archive");
  }
  // Each record takes at least its fixed part: the count cannot lie about
  // the memory it asks for.
  if (static_cast<uint64_t>(count) * kCentralSize > cd_size) {
    return Bad("the central directory is shorter than its entry count");
  }

  std::string cd(cd_size, '\0');
  if (auto err = r.source_->ReadAt(cd.data(), cd.size(), cd_offset)) return err;
  // Kept as the upper bound for local headers and entry data, which DataOffset enforces.
  r.directory_offset_ = cd_offset;
  r.entries_.reserve(count);
  size_t pos = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // pos never passes cd.size(), because the length check below precedes each advance; the
    // subtraction therefore cannot wrap. The size test comes first so that the signature is not
    // read past the end.
    if (cd.size() - pos < kCentralSize || U32(&cd[pos]) != kCentralSig) {
      return Bad("malformed central directory");
    }
    const char* h = &cd[pos];
    const size_t name_len = U16(h + 28), extra_len = U16(h + 30), comment_len = U16(h + 32);
    if (cd.size() - pos - kCentralSize < name_len + extra_len + comment_len) {
      return Bad("malformed central directory");
    }
    Entry entry;
    entry.flags = U16(h + 8);
    entry.method = U16(h + 10);
    entry.crc32 = U32(h + 16);
    entry.compressed_size = U32(h + 20);
    entry.size = U32(h + 24);
    entry.header_offset = U32(h + 42);
    entry.name.assign(h + kCentralSize, name_len);
    // This value in a 32-bit field says that the real number is in a zip64 extra field.
    if (entry.compressed_size == 0xffffffff || entry.size == 0xffffffff ||
        entry.header_offset == 0xffffffff) {
      return Bad("zip64 archives are not supported");
    }
    // Needs the name to be set already, because a trailing separator can make the entry a folder.
    ModeOf(entry, U16(h + 4), U32(h + 38));
    r.entries_.push_back(std::move(entry));
    pos += kCentralSize + name_len + extra_len + comment_len;
  }
  return r;
}

errors::Result<uint64_t> Reader::DataOffset(const Entry& entry) const {
  char h[kLocalSize];
  if (entry.header_offset + kLocalSize > directory_offset_) {
    return Bad(fmt::format("entry {} lies outside the archive", Shown(entry.name)));
  }
  if (auto err = source_->ReadAt(h, sizeof h, entry.header_offset)) return err;
  if (U32(h) != kLocalSig)
    return Bad(fmt::format("entry {} has no local header", Shown(entry.name)));
  // The lengths come from the local header, whose extra field may differ from the one in the
  // directory. A header at 100 with a 5-byte name and 28 extra bytes puts the data at 100 + 30 + 5
  // + 28 = 163.
  const uint64_t data = entry.header_offset + kLocalSize + U16(h + 26) + U16(h + 28);
  // The first comparison keeps the subtraction in the second from wrapping.
  if (data > directory_offset_ || entry.compressed_size > directory_offset_ - data) {
    return Bad(fmt::format("entry {} lies outside the archive", Shown(entry.name)));
  }
  return data;
}

errors::Error Reader::Extract(const Entry& entry, io::Writer& out, uint64_t max_bytes) const {
  if (entry.flags & kFlagEncrypted) {
    return Bad(fmt::format("entry {} is encrypted", Shown(entry.name)));
  }
  if (entry.method != kStored && entry.method != kDeflated) {
    return Bad(fmt::format("entry {} uses the unsupported compression method {}", Shown(entry.name),
                           entry.method));
  }
  // Bounds the recorded size, while emit below bounds the real output by the recorded size.
  // Together they keep the writer from receiving more than max_bytes.
  if (entry.size > max_bytes) {
    return Bad(
        fmt::format("entry {} is larger than the limit of {} bytes", Shown(entry.name), max_bytes));
  }
  if (entry.method == kStored && entry.compressed_size != entry.size) {
    return Bad(fmt::format("stored entry {} has differing sizes", Shown(entry.name)));
  }
  auto start = DataOffset(entry);
  if (!start.ok()) return start.error();

  constexpr size_t kChunk = 64 * 1024;
  std::string in(kChunk, '\0'), buf(kChunk, '\0');
  uint64_t offset = *start, left = entry.compressed_size, produced = 0;
  uLong crc = crc32(0, nullptr, 0);
  auto emit = [&](const char* p, size_t n) -> errors::Error {
    // produced never exceeds entry.size, so the difference cannot wrap. With 1000 bytes recorded,
    // a first piece of 65536 is refused before any of it is written.
    if (n > entry.size - produced) {
      return Bad(fmt::format("entry {} is larger than recorded", Shown(entry.name)));
    }
    produced += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n));
    return out.Write(std::string_view(p, n));
  };

  if (entry.method == kStored) {
    while (left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
      if (auto err = source_->ReadAt(in.data(), n, offset)) return err;
      if (auto err = emit(in.data(), n)) return err;
      offset += n;
      left -= n;
    }
  } else {
    z_stream z{};
    // Negative window bits select raw deflate data: zip entries carry no zlib header or trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Bad("cannot start inflating");
    // Frees the inflate state on every way out, including the early error returns in the loop. It
    // is declared after inflateInit2 has succeeded, so there is always a state to free.
    struct Ender {
      z_stream* z;
      ~Ender() { inflateEnd(z); }
    } ender{&z};
    bool done = false;
    while (!done) {
      if (z.avail_in == 0) {
        if (left == 0) return Bad(fmt::format("entry {} ends early", Shown(entry.name)));
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kChunk));
        if (auto err = source_->ReadAt(in.data(), n, offset)) return err;
        offset += n;
        left -= n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = static_cast<uInt>(n);
      }
      // The output buffer is offered afresh in each round, so even a highly compressed entry takes
      // no more than 64 KiB here at a time.
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = static_cast<uInt>(buf.size());
      // Z_BUF_ERROR means that no progress was possible and is not fatal by itself. It counts as
      // bad data below only when input is left and no output came, a state in which the loop would
      // otherwise go round without end.
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        done = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        return Bad(fmt::format("entry {} is not valid deflate data", Shown(entry.name)));
      }
      const size_t n = buf.size() - z.avail_out;
      if (n > 0) {
        if (auto err = emit(buf.data(), n)) return err;
      } else if (rc == Z_BUF_ERROR && z.avail_in != 0) {
        return Bad(fmt::format("entry {} is not valid deflate data", Shown(entry.name)));
      }
    }
  }
  // emit has already refused any excess, so a difference here means too few bytes.
  if (produced != entry.size) {
    return Bad(fmt::format("entry {} is shorter than recorded", Shown(entry.name)));
  }
  // Computed over the unpacked bytes. An empty entry passes with a recorded checksum of 0, the
  // value crc starts from.
  if (static_cast<uint32_t>(crc) != entry.crc32) {
    return Bad(fmt::format("checksum error in entry {}", Shown(entry.name)));
  }
  return {};
}

}  // namespace zip
