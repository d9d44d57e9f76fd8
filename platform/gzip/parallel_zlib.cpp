// The zlib back-end: each block is primed with the 32 KiB before it and
// ends with a sync flush.
#include <zlib.h>

#include <algorithm>

#include "platform/gzip/block.h"

namespace gzip::block {
namespace {

class ZlibCompressor : public Compressor {
 public:
  ZlibCompressor(int level, size_t block_size) {
    // Negative window bits give raw deflate without header or checksum: the collector writes one
    // gzip header and trailer around all blocks.
    ready_ = deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (ready_) bound_ = deflateBound(&z_, static_cast<uLong>(block_size)) + 64;
  }
  ~ZlibCompressor() override {
    if (ready_) deflateEnd(&z_);
  }
  // zlib's internal state points back at z_, so a copy would break it.
  ZlibCompressor(const ZlibCompressor&) = delete;
  ZlibCompressor& operator=(const ZlibCompressor&) = delete;
  bool ready() const { return ready_; }

  bool Compress(std::string_view dict, std::string_view data, bool last,
                std::string& out) override {
    // Forgets the previous block, so any worker can take any block; the dictionary comes after,
    // since a reset drops it.
    if (deflateReset(&z_) != Z_OK) return false;
    if (!dict.empty() && deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dict.data()),
                                              static_cast<uInt>(dict.size())) != Z_OK) {
      return false;
    }
    std::string& buf = scratch_;
    buf.resize(std::max(buf.size(), bound_));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z_.avail_in = static_cast<uInt>(data.size());
    z_.next_out = reinterpret_cast<Bytef*>(buf.data());
    z_.avail_out = static_cast<uInt>(buf.size());
    // Z_SYNC_FLUSH ends on a byte boundary without the final-block bit.
    int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    int rc;
    for (;;) {
      rc = deflate(&z_, flush);
      if (rc == Z_STREAM_ERROR) return false;
      // A full buffer may leave output pending inside zlib, so the loop doubles it and goes on;
      // the last block must also reach Z_STREAM_END.
      if (z_.avail_out != 0 && (flush != Z_FINISH || rc == Z_STREAM_END)) break;
      size_t used = buf.size() - z_.avail_out;
      buf.resize(buf.size() * 2);
      // Growing may have moved the buffer, so next_out is set anew behind the bytes already
      // written.
      z_.next_out = reinterpret_cast<Bytef*>(buf.data() + used);
      z_.avail_out = static_cast<uInt>(buf.size() - used);
    }
    out.assign(buf.data(), buf.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  size_t bound_ = 0;
  std::string scratch_;  // compressed output, reused block after block
};

}  // namespace

std::unique_ptr<Compressor> NewCompressor(int level, size_t block_size) {
  auto c = std::make_unique<ZlibCompressor>(level, block_size);
  // A level zlib rejects, such as 10, gives null, which the worker reports as a failed deflate.
  if (!c->ready()) return nullptr;
  return c;
}

int StreamLevel(int level, std::string_view) { return level; }

bool UsesDictionary() { return true; }

// Can be small because each block starts with the window before it.
size_t DefaultBlockSize() { return 128 * 1024; }

uint32_t Crc32(std::string_view data) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace gzip::block
