#include <random>
#include <string>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace fs {

errors::Result<std::unique_ptr<NewFile>> CreateTemp(const std::string& dir,
                                                    std::string_view pattern) {
  std::string prefix(pattern), suffix;
  if (auto star = pattern.rfind('*'); star != std::string_view::npos) {
    prefix = std::string(pattern.substr(0, star));
    suffix = std::string(pattern.substr(star + 1));
  }
  std::random_device rd;
  errors::Error last;
  // A taken name is tried again with another number; anything else fails.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = prefix + std::to_string(rd()) + suffix;
    auto file = CreateNewFile(Join(dir, name), 0600);
    if (file.ok()) return file;
    last = file.error();
    if (!Lstat(Join(dir, name)).ok()) return last;
  }
  return last;
}

}  // namespace fs
