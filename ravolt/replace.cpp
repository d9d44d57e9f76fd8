#include "ravolt/replace.h"

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/process/process.h"

namespace ravolt {

FileOps FileOps::System() {
  return FileOps{fs::WriteNewFile, fs::Rename, fs::Remove, fs::Hide,
                 process::RunningExecutableReplaceable()};
}

errors::Error ReplaceExecutable(const std::string& exe, std::string_view image,
                                const FileOps& ops) {
  std::string dir = fs::Dir(exe), name = fs::Base(exe);
  std::string new_path = fs::Join(dir, "." + name + ".new");
  std::string old_path = fs::Join(dir, "." + name + ".old");
  // Removing takes away a link itself, never what it points at; the new file
  // is then made only where nothing is.
  (void)ops.remove(new_path);
  if (auto err = ops.write_new(new_path, image, 0755)) return err;
  if (ops.in_place) {
    if (auto err = ops.rename(new_path, exe)) {
      (void)ops.remove(new_path);
      return err;
    }
    // What a replacement in two moves left.
    (void)ops.remove(old_path);
    return {};
  }
  {
    process::ReplacementGuard guard;
    (void)ops.remove(old_path);
    if (auto err = ops.rename(exe, old_path)) {
      (void)ops.remove(new_path);
      return err;
    }
    if (auto err = ops.rename(new_path, exe)) {
      errors::Error rollback = ops.rename(old_path, exe);
      (void)ops.remove(new_path);
      if (rollback) return errors::Error::Make<RollbackError>(err, rollback);
      return err;
    }
  }
  if (ops.remove(old_path)) (void)ops.hide(old_path);
  return {};
}

}  // namespace ravolt
