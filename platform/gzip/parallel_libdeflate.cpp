// The libdeflate back-end: about twice as fast as zlib at the same ratio, but it deflates a whole
// buffer at a time, cannot be primed with a window, and always ends with the final-block bit set.
// So its blocks are larger (the lost window costs less), and a block that is not the last is made
// to go on by Unfinish, which finds the final block by skipping codes rather than inflating.
#include <libdeflate.h>

#include "platform/gzip/block.h"
#include "platform/gzip/final_block.h"

namespace gzip::block {
namespace {

class LibdeflateCompressor : public Compressor {
 public:
  explicit LibdeflateCompressor(int level) : c_(libdeflate_alloc_compressor(level)) {}
  ~LibdeflateCompressor() override {
    if (c_ != nullptr) libdeflate_free_compressor(c_);
  }
  LibdeflateCompressor(const LibdeflateCompressor&) = delete;
  LibdeflateCompressor& operator=(const LibdeflateCompressor&) = delete;
  bool ready() const { return c_ != nullptr; }

  bool Compress(std::string_view, std::string_view data, bool last, std::string& out) override {
    // Room for the stored block that may follow.
    size_t bound = libdeflate_deflate_compress_bound(c_, data.size()) + 8;
    if (bound > buf_size_) {
      buf_.reset(new unsigned char[bound]);
      buf_size_ = bound;
    }
    size_t n = libdeflate_deflate_compress(c_, data.data(), data.size(), buf_.get(), buf_size_ - 8);
    if (n == 0) return false;
    if (!last && !Unfinish(buf_.get(), n)) return false;
    out.assign(reinterpret_cast<const char*>(buf_.get()), n);
    return true;
  }

 private:
  libdeflate_compressor* c_;
  std::unique_ptr<unsigned char[]> buf_;  // compressed output, reused
  size_t buf_size_ = 0;
};

size_t DeflatedSize(int level, std::string_view data) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (c == nullptr) return 0;
  size_t bound = libdeflate_deflate_compress_bound(c, data.size());
  std::unique_ptr<char[]> out(new char[bound]);
  size_t n = libdeflate_deflate_compress(c, data.data(), data.size(), out.get(), bound);
  libdeflate_free_compressor(c);
  return n;
}

}  // namespace

// libdeflate's 6 comes within a percent of zlib's on the trees that get
// deployed, at three quarters of its 7's time; but it searches less deep,
// which shows on text with binary between the words (4% more than zlib's
// 6). Where the start of the stream shows that, 7 is used.
int StreamLevel(int level, std::string_view start) {
  if (level < 0) level = 6;
  if (level != 6) return level;
  start = start.substr(0, 64 * 1024);
  size_t six = DeflatedSize(6, start), seven = DeflatedSize(7, start);
  return seven != 0 && six > seven + seven / 50 ? 7 : 6;
}

std::unique_ptr<Compressor> NewCompressor(int level, size_t) {
  auto c = std::make_unique<LibdeflateCompressor>(level);
  if (!c->ready()) return nullptr;
  return c;
}

bool UsesDictionary() { return false; }

size_t DefaultBlockSize() { return 640 * 1024; }

uint32_t Crc32(std::string_view data) {
  return static_cast<uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

}  // namespace gzip::block
