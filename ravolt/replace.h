// Putting a new image in place of an executable, with the old one kept
// until the new one stands.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace ravolt {

// The file operations a replacement uses; tests put failures in.
struct FileOps {
  // Creates the file anew (failing when anything is at the path) and
  // removes it again when the write fails.
  std::function<errors::Error(const std::string&, std::string_view, int)> write_new;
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

// Writes image beside exe as ".<name>.new" (mode 0755; whatever an earlier
// attempt, or anyone else, left at that name is removed first, never
// followed) and renames it over exe (in_place). Otherwise it moves exe to
// ".<name>.old", moves the new file to exe and removes the old one (or
// hides it where the system keeps a running executable); if the second
// move fails, the old file is moved back, and the process cannot end
// between the two moves by its own exit (a kill still can). A failure
// leaves no ".<name>.new".
errors::Error ReplaceExecutable(const std::string& exe, std::string_view image,
                                const FileOps& ops = FileOps::System());

}  // namespace ravolt
