#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/exclusive.h"
#include "platform/fs/stat.h"

namespace fs {

namespace {

// The errno of the first failure writing all of data, or 0.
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

errors::Error WriteNewFile(const std::string& path, std::string_view data, int mode) {
  // Owner-only until the content is whole; the final bits come after.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errors::Error::Make<PathError>("open", path, errno);
  const char* op = "write";
  int err = WriteAll(fd, data);
  if (err == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    op = "chmod";
    err = errno;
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

}  // namespace fs
