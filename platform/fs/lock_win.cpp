#include <windows.h>

#include "platform/fs/lock.h"
#include "platform/fs/stat.h"
#include "platform/fs/win.h"

namespace fs {

namespace {

// LockFileEx belongs to the handle, so two handles in one process exclude
// each other as two processes do; the system drops it with the handle.
class WinFileLock : public FileLock {
 public:
  explicit WinFileLock(win::Handle h) : h_(std::move(h)) {}

 private:
  win::Handle h_;
};

}  // namespace

errors::Result<std::unique_ptr<FileLock>> TryLockFile(const std::string& path) {
  // The reparse point itself is opened, never what it points at; a new
  // lock file is hidden, as the program's other files beside it are.
  win::Handle h(::CreateFileW(win::WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
  if (!h.ok())
    return errors::Error::Make<PathError>("open", path, static_cast<int>(::GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h.get(), &info)) {
    return errors::Error::Make<PathError>("lock", path, static_cast<int>(::GetLastError()));
  }
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) {
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kNotRegular);
  }
  OVERLAPPED at{};
  if (!::LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      return std::unique_ptr<FileLock>();
    }
    return errors::Error::Make<PathError>("lock", path, static_cast<int>(code));
  }
  return std::unique_ptr<FileLock>(std::make_unique<WinFileLock>(std::move(h)));
}

}  // namespace fs
