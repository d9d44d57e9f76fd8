/*
 * Keeps named files in one folder under the home directory. Each operation works out the folder
 * again through Folder and leaves the file work to a short-lived FolderFiles. NewUserConfig also
 * creates the folder, which the constructor alone does not do.
 */
#include "pkg/config/user_config.h"

#include "platform/fs/fs.h"
#include "platform/os/os.h"

namespace config {

// An empty function is replaced by the system's lookup, so home_ can be called without a check.
UserConfig::UserConfig(HomeDir home) : home_(home ? std::move(home) : HomeDir(os::UserHomeDir)) {}

errors::Result<std::string> UserConfig::Folder() const {
  auto home = home_();
  if (!home.ok()) return errors::Wrap(home.error(), "failed to fetch home directory");
  return fs::Join(*home, kUserConfigFolder);
}

errors::Result<std::string> UserConfig::ReadFile(const std::string& name) {
  auto folder = Folder();
  if (!folder.ok()) return folder.error();
  return FolderFiles(*folder).ReadFile(name);
}

errors::Error UserConfig::WriteFile(std::string_view data, const std::string& name) {
  auto folder = Folder();
  if (!folder.ok()) return folder.error();
  return FolderFiles(*folder).WriteFile(data, name);
}

std::string UserConfig::PathOf(const std::string& name) const {
  auto folder = Folder();
  return folder.ok() ? fs::Join(*folder, name) : name;
}

errors::Result<std::shared_ptr<UserConfig>> NewUserConfig(UserConfig::HomeDir home) {
  auto uc = std::make_shared<UserConfig>(std::move(home));
  // Without a home directory this fails before anything is created.
  auto folder = uc->Folder();
  if (!folder.ok()) return folder.error();
  if (auto err = fs::MkdirAll(*folder, 0700)) return err;
  return uc;
}

}  // namespace config
