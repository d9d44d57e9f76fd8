/*
 * Writes a zip archive into one string. Each entry's local header and data go to out while its
 * directory record grows in central, and the directory and end record follow after the last entry.
 * Numbers are put down byte by byte, low byte first, whatever the host's own order. A faked CRC-32
 * or size changes the records only, never the data. Counts, name lengths, sizes and offsets must
 * fit their 16 or 32-bit fields, as they are cut to that width unchecked.
 */
#include "platform/zip/zip_test_support.h"

#include <zlib.h>

#include <stdexcept>

namespace ziptest {

namespace {

// Midnight, 1980-01-01: the first moment an MS-DOS date can hold.
constexpr uint32_t kDosTimeDate = 0x0021u << 16;

void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// Compresses in one call. Negative window bits select raw deflate without the zlib header and
// checksum, the form zip entries hold.
std::string Deflate(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Sized by deflateBound so that a single Z_FINISH can complete; with too little room deflate
  // would not return Z_STREAM_END and the call below would throw.
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// 0100000 is the Unix type of a regular file, so mode 0644 is recorded as 0100644 in the upper
// half.
Entry Entry::File(std::string name, std::string data, uint32_t mode) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.external = (0100000u | mode) << 16;
  return e;
}

// The folder is marked in both halves, by Unix type 0040000 and by MS-DOS attribute 0x10. The name
// is used as given, so a trailing slash is up to the caller.
Entry Entry::Folder(std::string name, uint32_t mode) {
  Entry e;
  e.name = std::move(name);
  e.deflate = false;
  e.external = ((0040000u | mode) << 16) | 0x10;
  return e;
}

// A link's target is the entry's data, kept uncompressed.
Entry Entry::Symlink(std::string name, std::string target) {
  Entry e;
  e.name = std::move(name);
  e.data = std::move(target);
  e.deflate = false;
  e.external = 0120777u << 16;
  return e;
}

std::string Build(const std::vector<Entry>& entries) {
  std::string out, central;
  for (const auto& e : entries) {
    const std::string body = e.deflate ? Deflate(e.data) : e.data;
    const uint32_t crc = e.crc32.value_or(static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
    const uint32_t size = e.size.value_or(static_cast<uint32_t>(e.data.size()));
    const uint16_t method = e.deflate ? 8 : 0;
    const uint16_t flags = e.descriptor ? 0x8 : 0;
    // Taken before the header is written, since the directory must point at the header's first
    // byte.
    const uint32_t offset = static_cast<uint32_t>(out.size());

    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, flags);
    Put16(out, method);
    Put32(out, kDosTimeDate);
    // Flag 0x8 promises these three values after the data, so they are zero here.
    Put32(out, e.descriptor ? 0 : crc);
    Put32(out, e.descriptor ? 0 : static_cast<uint32_t>(body.size()));
    Put32(out, e.descriptor ? 0 : size);
    Put16(out, static_cast<uint32_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += body;
    if (e.descriptor) {
      Put32(out, 0x08074b50);
      Put32(out, crc);
      Put32(out, static_cast<uint32_t>(body.size()));
      Put32(out, size);
    }

    Put32(central, 0x02014b50);
    Put16(central, e.made_by);
    Put16(central, 20);
    Put16(central, flags);
    Put16(central, method);
    Put32(central, kDosTimeDate);
    Put32(central, crc);
    Put32(central, static_cast<uint32_t>(body.size()));
    Put32(central, size);
    Put16(central, static_cast<uint32_t>(e.name.size()));
    Put16(central, 0);  // extra
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, e.external);
    Put32(central, offset);
    central += e.name;
  }
  // Must be read before central is appended, when out ends exactly where the directory will start.
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  // The count for this disk, then the total; they agree because there is one disk.
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put16(out, static_cast<uint32_t>(entries.size()));
  Put32(out, static_cast<uint32_t>(central.size()));
  Put32(out, cd_offset);
  Put16(out, 0);
  return out;
}

}  // namespace ziptest
