// A lock between processes, on a file: held by one holder at a time,
// released when the holder goes or its process ends, a kill included, so
// a holder that dies never leaves it taken.
#pragma once

#include <memory>
#include <string>

#include "platform/errors/result.h"

namespace fs {

class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Takes the lock of the file at path without waiting: null when another
// holder has it (in this process or another). The file is made when
// missing and stays afterwards; a link, a folder or anything else that is
// not a regular file at path is an error, never followed.
errors::Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path);

}  // namespace fs
