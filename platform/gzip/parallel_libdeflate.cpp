// The libdeflate back-end: about twice as fast as zlib at the same ratio, but it deflates a whole
// buffer at a time, cannot be primed with a window, and always ends with the final-block bit set.
// So its blocks are larger (the lost window costs less), and a block that is not the last is walked
// once more with zlib, whose inflate stops at each deflate block boundary: that finds the header of
// the final block, whose bit is cleared, and the bit where the data ends, after which an empty
// stored block brings the stream to a byte boundary, as a sync flush would.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

#include "platform/gzip/block.h"

namespace gzip::block {
namespace {

// libdeflate's level n+1 compresses about as well as zlib's n or better
// (its n is up to 3% larger on text with binary between the words), and
// still much faster.
int LibdeflateLevel(int zlib_level) {
  if (zlib_level < 0) zlib_level = 6;
  return zlib_level == 0 ? 0 : std::min(zlib_level + 1, 12);
}

class LibdeflateCompressor : public Compressor {
 public:
  explicit LibdeflateCompressor(int level)
      : c_(libdeflate_alloc_compressor(LibdeflateLevel(level))), window_(64 * 1024, '\0') {
    inflating_ = inflateInit2(&z_, -15) == Z_OK;
  }
  ~LibdeflateCompressor() override {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
    if (inflating_) inflateEnd(&z_);
  }
  LibdeflateCompressor(const LibdeflateCompressor&) = delete;
  LibdeflateCompressor& operator=(const LibdeflateCompressor&) = delete;
  bool ready() const { return c_ != nullptr && inflating_; }

  bool Compress(std::string_view, std::string_view data, bool last, std::string& out) override {
    // Room for the stored block that may follow.
    size_t bound = libdeflate_deflate_compress_bound(c_, data.size()) + 8;
    if (bound > buf_size_) {
      buf_.reset(new unsigned char[bound]);
      buf_size_ = bound;
    }
    size_t n = libdeflate_deflate_compress(c_, data.data(), data.size(), buf_.get(), buf_size_ - 8);
    if (n == 0) return false;
    if (!last && !Unfinish(n)) return false;
    out.assign(reinterpret_cast<const char*>(buf_.get()), n);
    return true;
  }

 private:
  // Makes the n bytes in buf_ a stream that goes on: the final-block bit
  // cleared and an empty stored block after the last block's end.
  bool Unfinish(size_t& n) {
    unsigned char* s = buf_.get();
    if (inflateReset(&z_) != Z_OK) return false;
    z_.next_in = s;
    z_.avail_in = static_cast<uInt>(n);
    uint64_t final_header = 0;  // the first block starts the stream
    uint64_t end;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(window_.data());
      z_.avail_out = static_cast<uInt>(window_.size());
      if (inflate(&z_, Z_BLOCK) != Z_OK) return false;
      // Bits are read from the low end of each byte; data_type & 7 of
      // them in the last byte taken are not used yet. 128: stopped
      // between two blocks; 64: the block before was the final one.
      uint64_t bit = uint64_t{z_.total_in} * 8 - static_cast<uint64_t>(z_.data_type & 7);
      if ((z_.data_type & 128) == 0) continue;
      if ((z_.data_type & 64) != 0) {
        end = bit;
        break;
      }
      final_header = bit;
    }
    if ((end + 7) / 8 != n) return false;
    unsigned char& header = s[final_header / 8];
    const unsigned char final_bit = static_cast<unsigned char>(1u << (final_header % 8));
    if ((header & final_bit) == 0) return false;
    header &= static_cast<unsigned char>(~final_bit);
    // The stored block's three header bits are zeros: in what is left of
    // the last byte when they fit there, else in a byte of their own. Its
    // lengths start at the next byte boundary.
    unsigned used = static_cast<unsigned>(end % 8);
    if (used != 0) s[n - 1] &= static_cast<unsigned char>((1u << used) - 1);
    if (used == 0 || used > 5) s[n++] = 0;
    for (unsigned char b : {0x00, 0x00, 0xff, 0xff}) s[n++] = b;
    return true;
  }

  libdeflate_compressor* c_;
  std::unique_ptr<unsigned char[]> buf_;  // compressed output, reused
  size_t buf_size_ = 0;
  z_stream z_{};
  bool inflating_ = false;
  std::string window_;  // inflated bytes, thrown away
};

}  // namespace

std::unique_ptr<Compressor> NewCompressor(int level, size_t) {
  auto c = std::make_unique<LibdeflateCompressor>(level);
  if (!c->ready()) return nullptr;
  return c;
}

bool UsesDictionary() { return false; }

size_t DefaultBlockSize() { return 384 * 1024; }

uint32_t Crc32(std::string_view data) {
  return static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

}  // namespace gzip::block
