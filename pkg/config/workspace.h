// The workspace file "corvalen.json": the current environment and the stack
// of each directory of a project tree. Found by walking up from the working
// directory; written back where it was found, or into the working directory
// when there was none.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/errors/result.h"

namespace config {

inline constexpr char kWorkspaceFileName[] = "corvalen.json";

// A directory relative to the workspace file's folder, in the system's own
// form ("." for that folder).
using RelativePath = std::string;
using StackName = std::string;

class WorkspaceConfig {
 public:
  using Getwd = std::function<errors::Result<std::string>()>;
  explicit WorkspaceConfig(Getwd getwd = nullptr);

  // JSON key "stacksPaths"; written with its keys in ascending byte order.
  std::map<config::RelativePath, StackName> Stacks;
  // JSON key "environment": the current environment's name, "" for none.
  std::string Environment;

  bool IsEmpty() const { return Stacks.empty() && Environment.empty(); }

  // Finds the file from the working directory upwards and reads it. A
  // working directory that cannot be had is logged and is no failure (the
  // file name stays empty). Errors: "failed to load <path>: <reason>",
  // "failed to parse <path>: <reason>".
  errors::Error Load();
  // Writes the file when there is something to keep; an empty record writes
  // nothing. The file is 0644 and replaced through a temporary file, so an
  // interrupted save leaves the old content. Error: "failed to write <path>:
  // <reason>".
  errors::Error Save() const;

  // dir relative to the file's folder, lexically.
  errors::Result<config::RelativePath> RelativePath(const std::string& dir) const;
  // The working directory relative to the file's folder.
  errors::Result<config::RelativePath> CurrentRelativePath() const;

  // Where the record was read from or will be written to.
  const std::string& FileName() const { return file_name_; }

  // The file's text for this record.
  std::string Serialize() const;

 private:
  Getwd getwd_;
  std::string file_name_;
};

// A record with an empty stack table, not yet loaded.
std::shared_ptr<WorkspaceConfig> NewWorkspaceConfig(WorkspaceConfig::Getwd getwd = nullptr);

// The workspace file at or above dir, or "" when there is none up to the
// root. One above dir that belongs to neither the user nor the
// administrator is passed over with a line through the plain logger.
std::string FindWorkspaceFile(const std::string& dir);

}  // namespace config
