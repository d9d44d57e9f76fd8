// File metadata without following links, directory listings, link
// targets, and files opened for reading that never follow a final link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace fs {

enum class FileType {
  kRegular,
  kDirectory,
  kSymlink,
  kCharDevice,
  kBlockDevice,
  kFifo,
  kSocket,
  kOther
};

struct FileInfo {
  FileType type = FileType::kOther;
  uint32_t perm = 0;  // permission bits with set-id and sticky bits (07777)
  int64_t size = 0;
  int64_t mtime_sec = 0;                  // whole seconds since the epoch
  uint32_t dev_major = 0, dev_minor = 0;  // of a device file
  uint64_t dev = 0, ino = 0;              // identity of the file

  bool IsDir() const { return type == FileType::kDirectory; }
};

// A failed operation on a path: "op path: reason".
class PathError : public errors::ErrorBase {
 public:
  PathError(std::string op, std::string path, int code);
  std::string Text() const override;
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  bool NotExist() const;
  bool Permission() const;

 private:
  std::string op_, path_;
  int code_;
};

// True when err, or a cause of it, says the path does not exist / access
// was refused.
bool IsNotExist(const errors::Error& err);
bool IsPermission(const errors::Error& err);

errors::Result<FileInfo> Stat(const std::string& path);   // follows links
errors::Result<FileInfo> Lstat(const std::string& path);  // does not
// The entries of a directory, without "." and "..", in no fixed order.
errors::Result<std::vector<std::string>> ReadDirNames(const std::string& path);
errors::Result<std::string> Readlink(const std::string& path);

// A file open for reading.
class File : public io::Reader {
 public:
  virtual ~File() = default;
  // Metadata of the open file itself.
  virtual errors::Result<FileInfo> Stat() = 0;
};

// Opens for reading, following links.
errors::Result<std::unique_ptr<File>> Open(const std::string& path);
// Opens for reading only when the path itself is a regular file: never a
// link's target, and never blocking on a named pipe or device.
errors::Result<std::unique_ptr<File>> OpenRegular(const std::string& path);

}  // namespace fs
