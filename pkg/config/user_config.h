// The user configuration folder ".doran-tix" in the home directory: small
// named files ("identity", "upgrades") read and written whole.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pkg/config/named_files.h"
#include "platform/errors/result.h"

namespace config {

inline constexpr char kUserConfigFolder[] = ".doran-tix";

class UserConfig : public NamedFiles {
 public:
  using HomeDir = std::function<errors::Result<std::string>()>;
  // The home directory is asked for afresh by every operation.
  explicit UserConfig(HomeDir home = nullptr);

  // The home directory joined with ".doran-tix"; "failed to fetch home
  // directory: <reason>" when there is no home directory.
  errors::Result<std::string> Folder() const;

  // Empty, and no error, when the file is missing or unreadable; an error
  // for a file the program must not take (see NamedFiles).
  errors::Result<std::string> ReadFile(const std::string& name) override;
  // The whole content, owner-only (0600), through a temporary file renamed
  // over the old one: a failed or interrupted write leaves the old content.
  errors::Error WriteFile(std::string_view data, const std::string& name) override;
  // The name alone when there is no home directory.
  std::string PathOf(const std::string& name) const override;

 private:
  HomeDir home_;
};

// Makes the handle and creates the folder (and missing parents) accessible
// to its owner only (0700).
errors::Result<std::shared_ptr<UserConfig>> NewUserConfig(UserConfig::HomeDir home = nullptr);

}  // namespace config
