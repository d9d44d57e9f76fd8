#include "msgproto/msgprotogen/descriptor.h"

#include <zlib.h>

#include <cstdlib>
#include <string>

#include "msgproto/msgprotogen/wire.h"

// Written at build time from protoc's --descriptor_set_out output.
extern const unsigned char kApiDescriptorSet[];
extern const unsigned long kApiDescriptorSetSize;

namespace msgproto::msgprotogen {
namespace {

// The set holds exactly one file (field 1 of FileDescriptorSet). A build that
// produced anything else is broken, so this stops the program.
std::string_view ExtractFile() {
  std::string_view set(reinterpret_cast<const char*>(kApiDescriptorSet), kApiDescriptorSetSize);
  wire::Scanner scanner(set, 0);
  wire::Field f;
  for (;;) {
    auto more = scanner.Next(f);
    if (!more.ok() || !*more) std::abort();
    if (f.number == 1 && f.type == wire::Type::kBytes) return f.bytes;
  }
}

std::string Gzip(std::string_view data) {
  z_stream zs{};
  // 15 window bits plus 16: a gzip header and trailer instead of zlib's.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    std::abort();
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::string_view FileDescriptor() {
  static const std::string_view file = ExtractFile();
  return file;
}

std::string_view FileDescriptorGzip() {
  static const std::string gz = Gzip(FileDescriptor());
  return gz;
}

}  // namespace msgproto::msgprotogen
