#include "pkg/config/named_files.h"

#include "platform/fs/fs.h"
#include "platform/os/os.h"

namespace config {

errors::Result<std::string> FolderFiles::ReadFile(const std::string& name) {
  auto data = fs::ReadFile(fs::Join(folder_, name));
  if (!data.ok()) return std::string();
  return std::move(*data);
}

errors::Error FolderFiles::WriteFile(std::string_view data, const std::string& name) {
  return fs::WriteFileAtomic(fs::Join(folder_, name), data, 0600);
}

errors::Result<std::shared_ptr<FolderFiles>> NewUserFiles() {
  auto home = os::UserHomeDir();
  if (!home.ok()) return errors::Wrap(home.error(), "failed to fetch home directory");
  std::string folder = fs::Join(*home, ".doran-tix");
  if (auto err = fs::MkdirAll(folder, 0700)) return err;
  return std::make_shared<FolderFiles>(folder);
}

}  // namespace config
