// Small files kept whole under one folder, by name (the user configuration
// folder's "identity" and "upgrades").
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace config {

// The largest state file read ("identity", "upgrades", "corvalen.json"):
// far above what the program writes, and a bound on what a wrong file can
// make it hold in memory.
inline constexpr int64_t kMaxStateFile = int64_t{1} << 20;

class NamedFiles {
 public:
  virtual ~NamedFiles() = default;
  // The file's bytes; empty, and no error, when there is no readable file.
  // A named pipe, device or file larger than kMaxStateFile is an error
  // naming the file ("<path> is not a regular file").
  virtual errors::Result<std::string> ReadFile(const std::string& name) = 0;
  // Replaces the file's whole content; the file is readable and writable by
  // its owner only.
  virtual errors::Error WriteFile(std::string_view data, const std::string& name) = 0;
  // Where the named file is, for messages about its content.
  virtual std::string PathOf(const std::string& name) const = 0;
};

// Named files in a fixed folder. Writes go to a temporary file in the
// folder that is renamed over the old one, so a reader never sees half.
class FolderFiles : public NamedFiles {
 public:
  explicit FolderFiles(std::string folder) : folder_(std::move(folder)) {}
  errors::Result<std::string> ReadFile(const std::string& name) override;
  errors::Error WriteFile(std::string_view data, const std::string& name) override;
  std::string PathOf(const std::string& name) const override;
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace config
