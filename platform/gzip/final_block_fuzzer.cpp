// Reads arbitrary bytes as a deflate stream: whatever zlib inflates whole,
// the final block is found where zlib's block walk finds it, and the
// unfinished stream, with an empty final block after it, inflates to the
// same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gzip/final_block.h"

namespace {

// The inflated bytes and where the final block starts and ends; false
// unless the input is one whole stream.
bool Inflate(const std::string& raw, std::string& out, gzip::block::FinalBlock& at) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  z.avail_in = static_cast<uInt>(raw.size());
  char buf[4096];
  at = {0, 0};
  bool ended = false, whole = false;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    int rc = inflate(&z, Z_BLOCK);
    out.append(buf, sizeof buf - z.avail_out);
    if (rc == Z_STREAM_END) {
      whole = ended && z.avail_in == 0 && (at.end + 7) / 8 == raw.size();
      break;
    }
    if (rc != Z_OK || out.size() > (1u << 24)) break;
    if ((z.data_type & 128) == 0) continue;
    uint64_t bit = uint64_t{z.total_in} * 8 - static_cast<uint64_t>(z.data_type & 7);
    if ((z.data_type & 64) != 0) {
      at.end = bit;
      ended = true;
    } else {
      at.header = bit;
    }
  }
  inflateEnd(&z);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string raw(reinterpret_cast<const char*>(bytes), size);
  auto found = gzip::block::FindFinalBlock(raw);
  std::string want;
  gzip::block::FinalBlock at{};
  if (!Inflate(raw, want, at)) return 0;  // what zlib refuses may still pass here
  if (!found || found->header != at.header || found->end != at.end) std::abort();
  std::vector<unsigned char> s(raw.begin(), raw.end());
  s.resize(size + 5);
  size_t n = size;
  if (!gzip::block::Unfinish(s.data(), n)) std::abort();
  std::string joined(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  joined += std::string("\x03\x00", 2);  // a fixed final block holding nothing
  std::string again;
  if (!Inflate(joined, again, at) || again != want) std::abort();
  return 0;
}
