/*
 * Puts a new executable image in place of an old one, with a lock file beside the executable
 * guarding the exchange. ReplaceExecutable takes the lock, clears what killed installs left,
 * writes the new image into the same folder and then renames, in one move or two. Locking,
 * writing, renaming, removing and hiding go through FileOps, so a caller can swap in its own. The
 * lock object lives until the function returns, so the clean-up after a failure runs under it too.
 */
#include "ravolt/replace.h"

#include <algorithm>
#include <cctype>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/process/process.h"

namespace ravolt {

namespace {

std::string NewImagePrefix(std::string_view exe_name) {
  return "." + std::string(exe_name) + ".new-";
}

// Only an install holds the lock, and an install removes its own image on
// every way out but a kill: what is there now was left by a killed one.
void RemoveLeftovers(const std::string& dir, const std::string& name, const FileOps& ops) {
  auto names = fs::ReadDirNames(dir);
  if (!names.ok()) return;
  for (const auto& entry : *names) {
    if (IsNewImageName(name, entry)) (void)ops.remove(fs::Join(dir, entry));
  }
}

}  // namespace

FileOps FileOps::System() {
  return FileOps{fs::TryLockFile, fs::WriteNewTemp, fs::Rename,
                 fs::Remove,      fs::Hide,         process::RunningExecutableReplaceable()};
}

std::string LockPath(const std::string& exe) {
  return fs::Join(fs::Dir(exe), "." + fs::Base(exe) + ".lock");
}

// For "tolv", ".tolv.new-123" passes and ".tolv.new-12a" stops at the letter. The bare prefix is
// refused by its size, since all_of is true of an empty range.
bool IsNewImageName(std::string_view exe_name, std::string_view entry) {
  const std::string prefix = NewImagePrefix(exe_name);
  if (!entry.starts_with(prefix) || entry.size() == prefix.size()) return false;
  entry.remove_prefix(prefix.size());
  return std::all_of(entry.begin(), entry.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

errors::Error ReplaceExecutable(const std::string& exe, std::string_view image,
                                const FileOps& ops) {
  std::string dir = fs::Dir(exe), name = fs::Base(exe);
  std::string old_path = fs::Join(dir, "." + name + ".old");
  auto lock = ops.lock(LockPath(exe));
  if (!lock.ok()) return lock.error();
  if (*lock == nullptr) return errors::Error::Make<InstallBusyError>();
  RemoveLeftovers(dir, name, ops);
  // Comes after the clearing: the name made here fits the same pattern, so clearing later would
  // remove the new image as well.
  auto made = ops.write_new(dir, NewImagePrefix(name) + "*", image, 0755);
  if (!made.ok()) return made.error();
  const std::string& new_path = *made;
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
  // An Error is true on failure, so hiding is tried only when the old file would not go.
  if (ops.remove(old_path)) (void)ops.hide(old_path);
  return {};
}

}  // namespace ravolt
