// Writing zip archives for tests and for the local platform: each entry's
// name, data, method and attributes as given, including ones no honest
// writer would record, so readers can be shown hostile archives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ziptest {

inline constexpr uint16_t kMadeByUnix = (3 << 8) | 20;
inline constexpr uint16_t kMadeByMSDOS = 20;

struct Entry {
  std::string name;
  std::string data;
  bool deflate = true;
  uint16_t made_by = kMadeByUnix;
  // The Unix mode in the upper half, MS-DOS attributes in the lower.
  uint32_t external = 0100644u << 16;
  // Sizes and CRC-32 after the data instead of in the local header.
  bool descriptor = false;
  // Recorded in place of the true values, to tell lies.
  std::optional<uint32_t> crc32, size;

  static Entry File(std::string name, std::string data, uint32_t mode = 0644);
  static Entry Folder(std::string name, uint32_t mode = 0755);
  static Entry Symlink(std::string name, std::string target);
};

std::string Build(const std::vector<Entry>& entries);

}  // namespace ziptest
