// Putting a new image in place of an executable, with the old one kept
// until the new one stands.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/error.h"
#include "platform/errors/result.h"
#include "platform/fs/lock.h"

namespace ravolt {

// The file operations a replacement uses; tests put failures and pauses in.
struct FileOps {
  // Takes the lock between processes without waiting; null when held.
  std::function<errors::Result<std::unique_ptr<fs::FileLock>>(const std::string&)> lock;
  // Creates a file of its own in the folder (named by the pattern, never
  // following or overwriting anything), with the mode set before the data
  // goes in; removes it again when the write fails. Gives its path.
  std::function<errors::Result<std::string>(const std::string&, std::string_view, std::string_view,
                                            int)>
      write_new;
  std::function<errors::Error(const std::string&, const std::string&)> rename;
  std::function<errors::Error(const std::string&)> remove;
  std::function<errors::Error(const std::string&)> hide;
  // The new file is renamed over the executable in one step, so that no
  // moment is without one; where the system refuses that for a running
  // executable, it is moved aside first.
  bool in_place = false;
  static FileOps System();
};

// A failed replacement whose rollback failed too: the text is the first
// failure's, the rollback's failure is kept beside it.
class RollbackError : public errors::ErrorBase {
 public:
  RollbackError(errors::Error failure, errors::Error rollback)
      : failure_(std::move(failure)), rollback_(std::move(rollback)) {}
  std::string Text() const override { return failure_.message(); }
  errors::Error Cause() const override { return failure_; }
  const errors::Error& rollback() const { return rollback_; }

 private:
  errors::Error failure_;
  errors::Error rollback_;
};

// Another process holds the install lock: it is putting an image in place
// now, and this replacement left everything as it was.
class InstallBusyError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "another process is installing an upgrade"; }
};

// The names beside exe that a replacement uses: the install lock
// ".<name>.lock" (it stays), each new image's own ".<name>.new-<number>",
// and ".<name>.old" where the executable is moved aside.
std::string LockPath(const std::string& exe);
bool IsNewImageName(std::string_view exe_name, std::string_view entry);

// Under the install lock (InstallBusyError at once when another process
// holds it; never waited for): removes the new images that killed
// replacements left, writes image beside exe under a name of its own with
// mode 0755, and renames it over exe (in_place). Otherwise it moves exe to
// ".<name>.old", moves the new file to exe and removes the old one (or
// hides it where the system keeps a running executable); if the second
// move fails, the old file is moved back, and the process cannot end
// between the two moves by its own exit (a kill still can). A failure
// leaves no new image. A process killed at any step leaves exe whole: the
// old image, or its new one complete with its mode.
errors::Error ReplaceExecutable(const std::string& exe, std::string_view image,
                                const FileOps& ops = FileOps::System());

}  // namespace ravolt
