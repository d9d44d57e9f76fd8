// File metadata without following links, directory listings, link
// targets, files opened for reading that never follow a final link, and
// bounded reads of small files the program keeps.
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

// A file refused by OpenLimited or ReadRegularFile: "<path> is not a
// regular file", "<path> is larger than 1 MiB".
class RefusedFileError : public errors::ErrorBase {
 public:
  enum class Reason { kNotRegular, kTooLarge };
  RefusedFileError(std::string path, Reason reason, int64_t max_bytes = 0);
  std::string Text() const override;
  const std::string& path() const { return path_; }
  Reason reason() const { return reason_; }

 private:
  std::string path_;
  Reason reason_;
  int64_t max_bytes_;
};

// True when err, or a cause of it, says the path does not exist / access
// was refused / the file was refused as RefusedFileError.
bool IsNotExist(const errors::Error& err);
bool IsPermission(const errors::Error& err);
bool IsRefusedFile(const errors::Error& err);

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
// link's target, and never blocking on a named pipe or device. info, when
// given, gets the open file's metadata, as Stat would.
errors::Result<std::unique_ptr<File>> OpenRegular(const std::string& path,
                                                  FileInfo* info = nullptr);

// Opens for reading when the path, links followed, is a regular file of at
// most max_bytes: a named pipe or device is refused without blocking on it,
// and reading a file that has grown past max_bytes since fails. Refusals
// are RefusedFileError; a missing file is a PathError with NotExist().
errors::Result<std::unique_ptr<File>> OpenLimited(const std::string& path, int64_t max_bytes);
// The whole content of such a file.
errors::Result<std::string> ReadRegularFile(const std::string& path, int64_t max_bytes);

// Whether the entry at path itself (a final link is not followed) belongs
// to the user running the program or to the administrator. Where files
// have no such owner the answer is yes.
errors::Result<bool> OwnedByUserOrAdmin(const std::string& path);

}  // namespace fs
