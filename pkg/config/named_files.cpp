#include "pkg/config/named_files.h"

#include "platform/fs/fs.h"
#include "platform/fs/stat.h"

namespace config {

errors::Result<std::string> FolderFiles::ReadFile(const std::string& name) {
  auto data = fs::ReadRegularFile(fs::Join(folder_, name), kMaxStateFile);
  if (!data.ok()) {
    // Nothing saved yet, unless the file is one the program must not take.
    if (fs::IsRefusedFile(data.error())) return data.error();
    return std::string();
  }
  return std::move(*data);
}

errors::Error FolderFiles::WriteFile(std::string_view data, const std::string& name) {
  return fs::WriteFileAtomic(fs::Join(folder_, name), data, 0600);
}

std::string FolderFiles::PathOf(const std::string& name) const { return fs::Join(folder_, name); }

}  // namespace config
