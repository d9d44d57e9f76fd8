#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/lock.h"
#include "platform/fs/stat.h"

namespace fs {

namespace {

// flock belongs to the open file, so two opens in one process exclude each
// other as two processes do.
class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }

 private:
  int fd_;
};

}  // namespace

errors::Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path) {
  // O_NONBLOCK: a named pipe planted at the path must not hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) return errors::Error::Make<PathError>("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return errors::Error::Make<PathError>("lock", path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kNotRegular);
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::unique_ptr<FileLock>();
    return errors::Error::Make<PathError>("lock", path, err);
  }
  return std::unique_ptr<FileLock>(std::make_unique<PosixFileLock>(fd));
}

}  // namespace fs
