/*
 * Implements the metadata, listing, link and reading functions on POSIX calls. Metadata passes
 * through FromStat and failed system calls through Fail, which keeps the errno value for PathError
 * to interpret later. The openers differ in their open flags and in what they check before
 * wrapping the descriptor in a PosixFile, which then owns it. Those checks use fstat on the open
 * descriptor, so the file checked is the file read even if the path is replaced meanwhile.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "platform/fs/stat.h"

namespace fs {
namespace {

FileInfo FromStat(const struct stat& st) {
  FileInfo fi;
  switch (st.st_mode & S_IFMT) {
    case S_IFREG:
      fi.type = FileType::kRegular;
      break;
    case S_IFDIR:
      fi.type = FileType::kDirectory;
      break;
    case S_IFLNK:
      fi.type = FileType::kSymlink;
      break;
    case S_IFCHR:
      fi.type = FileType::kCharDevice;
      break;
    case S_IFBLK:
      fi.type = FileType::kBlockDevice;
      break;
    case S_IFIFO:
      fi.type = FileType::kFifo;
      break;
    case S_IFSOCK:
      fi.type = FileType::kSocket;
      break;
    default:
      fi.type = FileType::kOther;
      break;
  }
  // Drops the type bits: a mode of 0100644 leaves 0644.
  fi.perm = st.st_mode & 07777;
  fi.size = st.st_size;
  fi.mtime_sec = st.st_mtim.tv_sec;
  // st_rdev has a meaning only for device files; other types keep 0 for both numbers.
  if (fi.type == FileType::kCharDevice || fi.type == FileType::kBlockDevice) {
    fi.dev_major = major(st.st_rdev);
    fi.dev_minor = minor(st.st_rdev);
  }
  fi.dev = st.st_dev;
  fi.ino = st.st_ino;
  return fi;
}

// The code is a parameter so that callers can save errno before a close overwrites it.
errors::Error Fail(const char* op, const std::string& path, int code) {
  return errors::Error::Make<PathError>(op, path, code);
}

class PosixFile : public File {
 public:
  // limit: the most bytes a read may bring in all, or -1 for no limit.
  PosixFile(int fd, std::string path, int64_t limit = -1)
      : fd_(fd), path_(std::move(path)), limit_(limit) {}
  ~PosixFile() override { ::close(fd_); }

  errors::Result<size_t> Read(char* buf, size_t n) override {
    // Answered before the system call, whose 0 would be taken for the end of the file.
    if (n == 0) return size_t{0};
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got > 0 && limit_ >= 0) {
        // Counts over all reads. With a limit of 10 and reads of 8 and then 6 bytes, the first
        // succeeds and the second makes 14 and fails, though its bytes are already in buf. A total
        // equal to the limit passes.
        read_ += got;
        if (read_ > limit_) {
          return errors::Error::Make<RefusedFileError>(path_, RefusedFileError::Reason::kTooLarge,
                                                       limit_);
        }
      }
      if (got > 0) return static_cast<size_t>(got);
      if (got == 0) return io::Eof();
      // A signal arrived before any byte was read, so the read is tried again.
      if (errno == EINTR) continue;
      return Fail("read", path_, errno);
    }
  }

  errors::Result<FileInfo> Stat() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return Fail("stat", path_, errno);
    return FromStat(st);
  }

 private:
  int fd_;
  std::string path_;
  int64_t limit_;
  int64_t read_ = 0;
};

}  // namespace

std::string PathError::Text() const {
  std::string reason = std::strerror(code_);
  // Lower case, as system error texts read inside a sentence.
  if (!reason.empty() && reason.size() > 1 && std::islower(static_cast<unsigned char>(reason[1]))) {
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return op_ + " " + path_ + ": " + reason;
}

// ENOTDIR counts as missing too: below a regular file, as in "file/x", nothing can exist.
bool PathError::NotExist() const { return code_ == ENOENT || code_ == ENOTDIR; }
bool PathError::Permission() const { return code_ == EACCES || code_ == EPERM; }

errors::Result<FileInfo> Stat(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail("stat", path, errno);
  return FromStat(st);
}

errors::Result<FileInfo> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail("lstat", path, errno);
  return FromStat(st);
}

errors::Result<std::vector<std::string>> ReadDirNames(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) return Fail("open", path, errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end. Only
    // a zero set before the call tells the two apart.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      int code = errno;
      ::closedir(d);
      if (code != 0) return Fail("readdirent", path, code);
      return names;
    }
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
}

errors::Result<std::string> Readlink(const std::string& path) {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return Fail("readlink", path, errno);
    // readlink cuts a long target without saying so, so a full buffer may hold only part. A target
    // of exactly 256 bytes fills the first buffer and is read again into 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

errors::Result<std::unique_ptr<File>> Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open", path, errno);
  return std::unique_ptr<File>(new PosixFile(fd, path));
}

errors::Result<std::unique_ptr<File>> OpenRegular(const std::string& path, FileInfo* info) {
  // O_NOFOLLOW covers the last element only; links in the folders before it are still followed.
  // O_NOCTTY keeps a terminal at the path from becoming the controlling one.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int code = errno;
    ::close(fd);
    return Fail("stat", path, code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return errors::Errorf("open {}: not a regular file", path);
  }
  // O_NONBLOCK stays: a regular file ignores it, and the two calls that
  // would clear it cost more than the read of a small file.
  if (info != nullptr) *info = FromStat(st);
  return std::unique_ptr<File>(new PosixFile(fd, path));
}

errors::Result<std::unique_ptr<File>> OpenLimited(const std::string& path, int64_t max_bytes) {
  // O_NONBLOCK: opening a named pipe would otherwise wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return Fail("open", path, errno);
  // Wrapped before the checks, so each early return below closes the descriptor through the
  // destructor.
  std::unique_ptr<File> file(new PosixFile(fd, path, max_bytes));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail("stat", path, errno);
  // A folder reads as the system says ("is a directory"); anything else
  // that is not a plain file could block or never end.
  if (S_ISDIR(st.st_mode)) return Fail("read", path, EISDIR);
  if (!S_ISREG(st.st_mode)) {
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kNotRegular);
  }
  // Refuses early what is already too large; the limit given to PosixFile catches growth after
  // this check.
  if (st.st_size > max_bytes) {
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kTooLarge,
                                                 max_bytes);
  }
  // O_NONBLOCK stays: a plain file ignores it, and a special one that
  // claims to be plain (a kernel log under /proc) fails its read instead of
  // waiting.
  return file;
}

errors::Result<bool> OwnedByUserOrAdmin(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return Fail("lstat", path, errno);
  // Because of lstat, a link is judged by its own owner, not its target's. The effective user is
  // compared, which differs from the real one in a set-id program.
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

}  // namespace fs
