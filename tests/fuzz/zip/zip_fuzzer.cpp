// Any bytes as a zip archive: nothing may crash, hang or allocate without
// bound; every entry's data stays within its record and the limit, and
// every name the unpacker accepts stays below the destination.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/io/io.h"
#include "platform/zip/extract.h"
#include "platform/zip/zip.h"

namespace {

// Counts what it is given, and keeps nothing.
class CountingWriter : public io::Writer {
 public:
  errors::Error Write(std::string_view data) override {
    n += data.size();
    return {};
  }
  uint64_t n = 0;
};

constexpr uint64_t kLimit = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  auto reader =
      zip::Reader::Open(zip::StringSource(std::string(reinterpret_cast<const char*>(bytes), size)));
  if (!reader.ok()) return 0;
  for (const auto& entry : reader->entries()) {
    auto name = zip::TargetName(entry, "root");
    if (name.ok()) {
      const std::string& n = *name;
      if (n.starts_with('/') || n.find('\\') != std::string::npos || n == ".." ||
          n.starts_with("../") || n.find("/../") != std::string::npos || n.ends_with("/..")) {
        std::abort();
      }
    }
    CountingWriter out;
    auto err = reader->Extract(entry, out, kLimit);
    if (out.n > kLimit || out.n > entry.size) std::abort();
    if (!err && out.n != entry.size) std::abort();
  }
  return 0;
}
