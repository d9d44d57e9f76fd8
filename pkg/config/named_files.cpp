#include "pkg/config/named_files.h"

#include "platform/fs/fs.h"

namespace config {

errors::Result<std::string> FolderFiles::ReadFile(const std::string& name) {
  auto data = fs::ReadFile(fs::Join(folder_, name));
  if (!data.ok()) return std::string();
  return std::move(*data);
}

errors::Error FolderFiles::WriteFile(std::string_view data, const std::string& name) {
  return fs::WriteFileAtomic(fs::Join(folder_, name), data, 0600);
}

std::string FolderFiles::PathOf(const std::string& name) const { return fs::Join(folder_, name); }

}  // namespace config
