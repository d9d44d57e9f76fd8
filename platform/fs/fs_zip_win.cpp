// Windows back-end of the new-file calls of exclusive.h (CreateNewFile,
// TempDir). Paths are UTF-8 in the program and UTF-16 for the system.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/fs/exclusive.h"
#include "platform/fs/stat.h"
#include "platform/utf8/utf8.h"

namespace fs {

namespace {

std::wstring Wide(const std::string& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s, i);
    i += r.width;
    if (r.value >= 0x10000) {
      const char32_t v = r.value - 0x10000;
      out += static_cast<wchar_t>(0xD800 + (v >> 10));
      out += static_cast<wchar_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<wchar_t>(r.value);
    }
  }
  return out;
}

std::string Narrow(const std::wstring& w) {
  std::string out;
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = static_cast<char32_t>(w[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 &&
        w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = utf8::kReplacement;
    }
    utf8::Append(out, c);
  }
  return out;
}

// The C library's numbers, so that PathError reads the same here as on
// POSIX systems (NotExist, Permission).
int ErrnoOf(DWORD code) {
  switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

errors::Error Fail(const char* op, const std::string& path, DWORD code) {
  return errors::Error::Make<PathError>(op, path, ErrnoOf(code));
}

class WinNewFile : public NewFile {
 public:
  WinNewFile(HANDLE h, std::string path, bool read_only)
      : NewFile(std::move(path)), h_(h), read_only_(read_only) {}
  ~WinNewFile() override {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }

  errors::Error Write(std::string_view data) override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail("write", path(), ERROR_INVALID_HANDLE);
    while (!data.empty()) {
      const DWORD want = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
      DWORD wrote = 0;
      if (!WriteFile(h_, data.data(), want, &wrote, nullptr)) {
        return Fail("write", path(), GetLastError());
      }
      data.remove_prefix(wrote);
    }
    return {};
  }

  errors::Error Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return Fail("close", path(), ERROR_INVALID_HANDLE);
    const BOOL closed = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    if (!closed) return Fail("close", path(), GetLastError());
    // Read-only only once the content is whole: the attribute would refuse
    // the writes of another handle, and Remove needs it gone again.
    if (read_only_ && !SetFileAttributesW(Wide(path()).c_str(), FILE_ATTRIBUTE_READONLY)) {
      return Fail("chmod", path(), GetLastError());
    }
    return {};
  }

 private:
  HANDLE h_;
  bool read_only_;
};

}  // namespace

errors::Result<std::unique_ptr<NewFile>> CreateNewFile(const std::string& path, int mode) {
  // CREATE_NEW fails on anything at the path, a link or junction included,
  // and so never follows one.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail("open", path, GetLastError());
  return std::unique_ptr<NewFile>(std::make_unique<WinNewFile>(h, path, (mode & 0200) == 0));
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring dir(buf, n);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return Narrow(dir);
}

}  // namespace fs
