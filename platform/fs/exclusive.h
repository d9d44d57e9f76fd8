// Writing a file that must not exist yet, so that nothing already at the
// path (a file, or a link someone planted there) is followed or overwritten.
// Temporary files are made the same way.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace fs {

// Creates path as a new file with exactly the permission bits mode (not
// reduced by umask), writes data and flushes it to disk. Fails when
// anything is at path, a dangling link included. A failure after the file
// was made removes it again, so no part of data is left under path.
errors::Error WriteNewFile(const std::string& path, std::string_view data, int mode);

// WriteNewFile under a name of its own in dir: pattern with its last "*"
// replaced by a random number (at the end when there is no "*"), names
// already taken skipped. Returns the path made.
errors::Result<std::string> WriteNewTemp(const std::string& dir, std::string_view pattern,
                                         std::string_view data, int mode);

// A file made new for writing. Close reports the last write error the
// system holds back; a file dropped without Close is closed and kept.
class NewFile : public io::Writer, public io::Closer {
 public:
  ~NewFile() override = default;
  const std::string& path() const { return path_; }

 protected:
  explicit NewFile(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
};

// Creates path as a new file for writing with the permission bits mode,
// reduced by the umask where the system has one (Windows keeps only the
// owner's write bit, as the read-only attribute, set on Close). Fails when
// anything is at path, a link or a dangling link included: nothing that is
// already there is followed or overwritten.
errors::Result<std::unique_ptr<NewFile>> CreateNewFile(const std::string& path, int mode);

// Creates a new file in dir that only its owner may read and write, named
// by pattern with its last "*" replaced by a random number (at the end
// when there is no "*"); names already taken are skipped.
errors::Result<std::unique_ptr<NewFile>> CreateTemp(const std::string& dir,
                                                    std::string_view pattern);

// The system's folder for temporary files.
std::string TempDir();

}  // namespace fs
