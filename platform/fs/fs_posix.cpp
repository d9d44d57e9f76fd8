#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/fs/temp_names.h"

namespace fs {

namespace {

errors::Error SysError(std::string_view op, const std::string& path, int err) {
  return errors::Error::Make<PathError>(std::string(op), path, err);
}

// Writes all of data to fd, retrying short writes and interrupts.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

errors::Error WriteFile(const std::string& path, std::string_view data, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return SysError("open", path, errno);
  int err = ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? errno : WriteAll(fd, data);
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return SysError("write", path, err);
  return {};
}

namespace {

// A save killed between making its temporary file and renaming it leaves
// the file behind for good; the next save of the same file removes them.
// Only those old enough that no save still running can own them, and only
// files and links (a link is removed, never followed).
void RemoveStaleTemporaries(const std::string& dir, std::string_view prefix) {
  constexpr time_t kStaleAfter = 10 * 60;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  const time_t now = ::time(nullptr);
  while (struct dirent* e = ::readdir(d)) {
    if (!detail::IsTemporaryOf(e->d_name, prefix)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (now - st.st_mtime < kStaleAfter) continue;
    (void)::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

}  // namespace

namespace {

// What a folder answers when it takes no new file or rename: no permission
// to write in it (or a sticky folder and another user's file), or a
// read-only mount.
bool FolderRefuses(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Truncates the regular file at path and writes data to it. Never creates
// it, and opens it without blocking: a pipe put there meanwhile is
// refused, not waited on. Mode and owner stay as they are.
errors::Error WriteInPlace(const std::string& path, std::string_view data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  struct stat st {};
  int err = ::fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (err == 0 && ::ftruncate(fd, 0) != 0) err = errno;
  if (err == 0) err = WriteAll(fd, data);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) return SysError("write", path, err);
  return {};
}

// Writes data to the open temporary file fd (unless err already holds a
// failure), flushes and closes it and renames it over path; on any
// failure the temporary file goes. With in_place, a rename the folder
// refuses writes the file in place instead.
errors::Error FinishTemporary(int fd, int err, const std::string& tmp, const std::string& path,
                              std::string_view data, bool in_place = false) {
  if (err == 0) err = WriteAll(fd, data);
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  bool renaming = err == 0;
  if (renaming && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    if (renaming && in_place && FolderRefuses(err) && IsRegularFile(path)) {
      return WriteInPlace(path, data);
    }
    return SysError("write", path, err);
  }
  return {};
}

errors::Error WriteThroughTemporary(const std::string& path, std::string_view data, int mode,
                                    bool in_place) {
  const std::string prefix = detail::TempPrefix(path);
  RemoveStaleTemporaries(Dir(path), prefix);
  std::string tmp = Join(Dir(path), prefix + std::string(detail::kTempRandom, 'X'));
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    int err = errno;
    if (in_place && FolderRefuses(err) && IsRegularFile(path)) return WriteInPlace(path, data);
    return SysError("create temporary file for", path, err);
  }
  int err = ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? errno : 0;
  return FinishTemporary(fd, err, tmp, path, data, in_place);
}

}  // namespace

errors::Error WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  return WriteThroughTemporary(path, data, mode, false);
}

errors::Error WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, int mode) {
  return WriteThroughTemporary(path, data, mode, true);
}

errors::Error WriteFileAtomicUmasked(const std::string& path, std::string_view data, int mode) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string prefix = detail::TempPrefix(path);
  RemoveStaleTemporaries(Dir(path), prefix);
  // Unlike mkstemp's owner-only file, open lets the umask reduce the bits
  // as it does for any new file.
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    std::string name = prefix;
    for (size_t i = 0; i < detail::kTempRandom; ++i)
      name += kAlphabet[rd() % (sizeof kAlphabet - 1)];
    tmp = Join(Dir(path), name);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                static_cast<mode_t>(mode & 0777));
    if (fd < 0 && errno != EEXIST) return SysError("create temporary file for", path, errno);
  }
  if (fd < 0) return SysError("create temporary file for", path, EEXIST);
  return FinishTemporary(fd, 0, tmp, path, data);
}

errors::Error Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return errors::Errorf("rename {} {}: {}", from, to, std::strerror(errno));
  }
  return {};
}

errors::Error Remove(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return SysError("remove", path, errno);
  return {};
}

errors::Error MkdirAll(const std::string& path, int mode) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return SysError("mkdir", path, ENOTDIR);
  }
  std::string parent = Dir(path);
  if (parent != path && parent != ".") {
    if (auto err = MkdirAll(parent, mode)) return err;
  }
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
    return SysError("mkdir", path, errno);
  }
  return {};
}

errors::Error Hide(const std::string&) { return {}; }

errors::Result<std::string> Executable() {
  std::vector<char> buf(PATH_MAX);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return errors::Errorf("executable path: {}", std::strerror(errno));
    if (static_cast<size_t>(n) < buf.size()) {
      std::string path(buf.data(), static_cast<size_t>(n));
      // Once the file has been replaced (another process upgraded it), the
      // system names it by its old path with this mark; the path is still
      // where the executable is.
      constexpr std::string_view kGone = " (deleted)";
      struct stat st {};
      if (path.ends_with(kGone) && ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - kGone.size());
      }
      return path;
    }
    buf.resize(buf.size() * 2);
  }
}

errors::Result<int> Mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return SysError("stat", path, errno);
  return static_cast<int>(st.st_mode & 07777);
}

errors::Error WriteNewFile(const std::string& path, std::string_view data, int mode) {
  // Made owner-only, then given its bits before any byte goes in: once the
  // content is whole the file is final, whoever renames it then.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errors::Error::Make<PathError>("open", path, errno);
  const char* op = "chmod";
  int err = ::fchmod(fd, static_cast<mode_t>(mode)) != 0 ? errno : 0;
  if (err == 0) {
    op = "write";
    err = WriteAll(fd, data);
  }
  if (err == 0 && ::fsync(fd) != 0) {
    op = "sync";
    err = errno;
  }
  if (::close(fd) != 0 && err == 0) {
    op = "close";
    err = errno;
  }
  if (err == 0) return {};
  ::unlink(path.c_str());
  return errors::Error::Make<PathError>(op, path, err);
}

namespace {

class PosixNewFile : public NewFile {
 public:
  PosixNewFile(int fd, std::string path) : NewFile(std::move(path)), fd_(fd) {}
  ~PosixNewFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  errors::Error Write(std::string_view data) override {
    if (fd_ < 0) return SysError("write", path(), EBADF);
    if (int err = WriteAll(fd_, data)) return SysError("write", path(), err);
    return {};
  }

  errors::Error Close() override {
    if (fd_ < 0) return SysError("close", path(), EBADF);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return SysError("close", path(), errno);
    return {};
  }

 private:
  int fd_;
};

}  // namespace

errors::Result<std::unique_ptr<NewFile>> CreateNewFile(const std::string& path, int mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode & 0777));
  if (fd < 0) return SysError("open", path, errno);
  return std::unique_ptr<NewFile>(std::make_unique<PosixNewFile>(fd, path));
}

std::string TempDir() {
  const char* dir = ::getenv("TMPDIR");
  if (dir != nullptr && dir[0] != '\0') return dir;
  return "/tmp";
}

}  // namespace fs
