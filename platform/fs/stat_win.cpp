// File metadata on Windows. What POSIX calls the mode is made up from what
// Windows tells: read-only or not, a folder or not, and owner-only when the
// DACL grants the current user alone.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <winioctl.h>

#include <cctype>
#include <cstring>

#include "platform/fs/stat.h"
#include "platform/fs/win.h"
#include "platform/utf8/utf16.h"

namespace fs {

namespace win {

std::string Reason(DWORD code) {
  wchar_t* buf = nullptr;
  // IGNORE_INSERTS is needed because some system messages hold placeholders such as %1 and no
  // arguments are given for them. The system allocates the text, hence the LocalFree below.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPWSTR>(&buf),
      0, nullptr);
  // English texts may not be installed; language 0 then lets the system choose one it has.
  if (n == 0 || buf == nullptr) {
    n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  }
  std::string text;
  if (n > 0 && buf != nullptr) text = utf8::Narrow(std::wstring_view(buf, n));
  if (buf != nullptr) ::LocalFree(buf);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" ends up as
  // "access is denied", fit to follow "op path: ".
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) return "Windows error " + std::to_string(code);
  // Lower case, as system error texts read inside a sentence.
  if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1]))) {
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

}  // namespace win

namespace {

using win::Handle;
using win::UnixSeconds;
using win::WidePath;

// PathError stores an int on every platform; Text casts it back to DWORD, so the code survives the
// round trip.
errors::Error Fail(const char* op, const std::string& path, DWORD code) {
  return errors::Error::Make<PathError>(op, path, static_cast<int>(code));
}

bool IsLinkTag(DWORD tag) {
  // Mount points include junctions. Other reparse tags do not redirect to a path in this sense, so
  // such files keep their plain type.
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// What an open handle is. follow: the handle was opened through links.
errors::Result<FileInfo> InfoOf(HANDLE h, const std::string& path, bool follow) {
  FileInfo fi;
  // Asked first because the calls below are for disk files. Consoles and pipes return early with
  // size, time and identity left at 0.
  const DWORD kind = ::GetFileType(h);
  if (kind == FILE_TYPE_CHAR) {
    fi.type = FileType::kCharDevice;
    fi.perm = 0666;
    return fi;
  }
  if (kind == FILE_TYPE_PIPE) {
    fi.type = FileType::kFifo;
    fi.perm = 0666;
    return fi;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return Fail("stat", path, ::GetLastError());
  fi.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileType::kDirectory
                                                               : FileType::kRegular;
  // The tag overrides the folder type set above, so a link to a folder is reported as a link. If
  // the tag cannot be read, the type stays as it was.
  if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
        IsLinkTag(tag.ReparseTag)) {
      fi.type = FileType::kSymlink;
    }
  }
  // The order matters: a read-only folder gets 0444 and then 0111, making 0555, a writable one
  // 0777. A link's mode is replaced outright, whatever its read-only flag.
  fi.perm = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (fi.type != FileType::kRegular) fi.perm |= 0111;
  if (fi.type == FileType::kSymlink) fi.perm = 0777;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. A
  // high half of 1 and a low half of 5 give 4294967301.
  fi.size = fi.type == FileType::kRegular
                ? static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                       info.nFileSizeLow)
                : 0;
  fi.mtime_sec = UnixSeconds(info.ftLastWriteTime);
  fi.dev = info.dwVolumeSerialNumber;
  // The index is unique only within a volume, so ino identifies a file only together with dev.
  fi.ino = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return fi;
}

// Opens path for looking at (no read or write access needed), a folder too.
DWORD OpenMeta(const std::string& path, bool follow, DWORD access, Handle* out) {
  // CreateFileW opens a folder only with BACKUP_SEMANTICS. OPEN_REPARSE_POINT stops at a link
  // instead of going through it.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  Handle h(::CreateFileW(WidePath(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr));
  // Returns the bare code, so that each caller can name its own operation in the error; out is
  // left untouched.
  if (!h.ok()) return ::GetLastError();
  *out = std::move(h);
  return ERROR_SUCCESS;
}

errors::Result<FileInfo> StatPath(const char* op, const std::string& path, bool follow) {
  Handle h;
  // ERROR_SUCCESS is 0, so the branch is taken only on failure. The other callers of OpenMeta and
  // OpenRead rely on this too.
  if (DWORD code = OpenMeta(path, follow, FILE_READ_ATTRIBUTES, &h)) return Fail(op, path, code);
  return InfoOf(h.get(), path, follow);
}

class WinFile : public File {
 public:
  // limit: the most bytes a read may bring in all, or -1 for no limit.
  WinFile(Handle h, std::string path, int64_t limit = -1)
      : h_(std::move(h)), path_(std::move(path)), limit_(limit) {}

  errors::Result<size_t> Read(char* buf, size_t n) override {
    if (n == 0) return size_t{0};
    DWORD got = 0;
    // ReadFile takes a 32-bit count. Without the cap, a request of exactly 4 GiB would be cast to
    // 0, read nothing and pass for the end of the file. A shorter read is allowed, and the caller
    // asks again for the rest.
    DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
    if (!::ReadFile(h_.get(), buf, want, &got, nullptr)) {
      DWORD code = ::GetLastError();
      // A pipe whose writer has closed reports an error rather than 0 bytes; for a reader it is
      // simply the end.
      if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return io::Eof();
      return Fail("read", path_, code);
    }
    if (got == 0) return io::Eof();
    if (limit_ >= 0) {
      // Added up over all reads and checked before the bytes are handed on, so content beyond the
      // limit ends in an error, not in a silently shortened file.
      read_ += got;
      if (read_ > limit_) {
        return errors::Error::Make<RefusedFileError>(path_, RefusedFileError::Reason::kTooLarge,
                                                     limit_);
      }
    }
    return static_cast<size_t>(got);
  }

  // No link check is needed: OpenRegular turns links away, and the other openers have opened the
  // target.
  errors::Result<FileInfo> Stat() override { return InfoOf(h_.get(), path_, true); }

 private:
  Handle h_;
  std::string path_;
  int64_t limit_;
  int64_t read_ = 0;
};

DWORD OpenRead(const std::string& path, DWORD flags, Handle* out) {
  // Full sharing lets other processes write, rename or delete the file while it is open here.
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!h.ok()) return ::GetLastError();
  *out = std::move(h);
  return ERROR_SUCCESS;
}

// The layout of a link's reparse data (from the driver kit's headers).
struct ReparseData {
  // The fields are filled by copying raw bytes, so their order and widths must stay: 4 bytes and
  // six times 2, 16 in all. Offsets and lengths count bytes, not characters, and offsets start at
  // the name area behind this header.
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};

}  // namespace

std::string PathError::Text() const {
  return op_ + " " + path_ + ": " + win::Reason(static_cast<DWORD>(code_));
}

bool PathError::NotExist() const {
  // A name Windows cannot accept, such as one with "?", cannot exist, so it counts as missing, as
  // does a share whose host is not found.
  return code_ == ERROR_FILE_NOT_FOUND || code_ == ERROR_PATH_NOT_FOUND ||
         code_ == ERROR_INVALID_NAME || code_ == ERROR_BAD_NETPATH;
}
bool PathError::Permission() const { return code_ == ERROR_ACCESS_DENIED; }

errors::Result<FileInfo> Stat(const std::string& path) { return StatPath("stat", path, true); }

errors::Result<FileInfo> Lstat(const std::string& path) { return StatPath("lstat", path, false); }

errors::Result<std::vector<std::string>> ReadDirNames(const std::string& path) {
  // Refuse a file as opendir does, rather than listing nothing.
  DWORD attrs = ::GetFileAttributesW(WidePath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Fail("open", path, ::GetLastError());
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Fail("open", path, ERROR_DIRECTORY);
  WIN32_FIND_DATAW fd;
  std::wstring pattern = WidePath(path);
  // A root already ends in a separator: "C:\" becomes "C:\*", and "C:\a" becomes "C:\a\*".
  if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
  pattern += L'*';
  HANDLE find =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // Other folders hold at least ".", so finding nothing there is no ordinary result.
    if (code == ERROR_FILE_NOT_FOUND) return names;  // an empty drive root
    return Fail("open", path, code);
  }
  // The first entry was already delivered by FindFirstFileExW, so it is handled before asking for
  // the next.
  do {
    if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
    names.push_back(utf8::Narrow(fd.cFileName));
  } while (::FindNextFileW(find, &fd));
  // FindNextFileW returns false at the end and on failure alike. The code is taken before
  // FindClose can change it.
  DWORD code = ::GetLastError();
  ::FindClose(find);
  if (code != ERROR_NO_MORE_FILES) return Fail("readdirent", path, code);
  return names;
}

errors::Result<std::string> Readlink(const std::string& path) {
  Handle h;
  // Opened without following, or the query below would be put to the link's target.
  if (DWORD code = OpenMeta(path, false, FILE_READ_ATTRIBUTES, &h)) {
    return Fail("readlink", path, code);
  }
  std::vector<unsigned char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(),
                         static_cast<DWORD>(buf.size()), &got, nullptr)) {
    DWORD code = ::GetLastError();
    return Fail("readlink", path,
                code == ERROR_NOT_A_REPARSE_POINT ? ERROR_INVALID_PARAMETER : code);
  }
  ReparseData rd;
  // Must come before the copy: a shorter answer would leave header fields without data from the
  // link.
  if (got < sizeof rd) return Fail("readlink", path, ERROR_INVALID_DATA);
  std::memcpy(&rd, buf.data(), sizeof rd);
  size_t path_start = sizeof rd;
  if (rd.tag == IO_REPARSE_TAG_SYMLINK) {
    // Symbolic links have one more field before the names, so their name area starts at byte 20,
    // that of mount points at 16.
    path_start += sizeof(ULONG);  // the flags
  } else if (rd.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    return Fail("readlink", path, ERROR_INVALID_PARAMETER);
  }
  // The print name is what the link was made with; the substitute name
  // is the system's form ("\??\C:\x").
  bool use_print = rd.print_length > 0;
  // For a symbolic link with a print name at offset 0 and 12 bytes long, off is 20 and len 12, so
  // got must be at least 32; the name has 6 characters.
  size_t off = path_start + (use_print ? rd.print_offset : rd.substitute_offset);
  size_t len = use_print ? rd.print_length : rd.substitute_length;
  // Offsets and lengths come from the stored link data, so they are checked against what was
  // received before anything is copied. An odd length cannot be whole UTF-16 units.
  if (off + len > got || len % sizeof(wchar_t) != 0) {
    return Fail("readlink", path, ERROR_INVALID_DATA);
  }
  std::wstring target(len / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buf.data() + off, len);
  std::string out = utf8::Narrow(target);
  if (!use_print && out.starts_with("\\??\\")) out = out.substr(4);
  return out;
}

errors::Result<std::unique_ptr<File>> Open(const std::string& path) {
  Handle h;
  // The flag lets a folder open too, so Stat works on it.
  if (DWORD code = OpenRead(path, FILE_FLAG_BACKUP_SEMANTICS, &h)) return Fail("open", path, code);
  return std::unique_ptr<File>(new WinFile(std::move(h), path));
}

errors::Result<std::unique_ptr<File>> OpenRegular(const std::string& path, FileInfo* info) {
  Handle h;
  // Without BACKUP_SEMANTICS a folder already fails here, as a PathError, and does not reach the
  // type check.
  if (DWORD code = OpenRead(path, FILE_FLAG_OPEN_REPARSE_POINT, &h)) {
    return Fail("open", path, code);
  }
  // follow is false so that a link, opened as itself, shows as one and is refused below.
  auto opened = InfoOf(h.get(), path, false);
  if (!opened.ok()) return opened.error();
  if (opened->type != FileType::kRegular) {
    return errors::Errorf("open {}: not a regular file", path);
  }
  // Filled only once the file is accepted; on an error the caller's value is unchanged.
  if (info != nullptr) *info = *opened;
  return std::unique_ptr<File>(new WinFile(std::move(h), path));
}

errors::Result<std::unique_ptr<File>> OpenLimited(const std::string& path, int64_t max_bytes) {
  Handle h;
  // A folder opens (for its metadata) so it can be refused as POSIX does.
  if (DWORD code = OpenRead(path, FILE_FLAG_BACKUP_SEMANTICS, &h)) return Fail("open", path, code);
  auto info = InfoOf(h.get(), path, true);
  if (!info.ok()) return info.error();
  // Tested before the general type check, so a folder gives a PathError and not a
  // RefusedFileError.
  if (info->IsDir()) return Fail("read", path, ERROR_DIRECTORY);
  if (info->type != FileType::kRegular) {
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kNotRegular);
  }
  // A size equal to max_bytes is accepted. WinFile gets the same limit, since the file may grow
  // after this look.
  if (info->size > max_bytes) {
    return errors::Error::Make<RefusedFileError>(path, RefusedFileError::Reason::kTooLarge,
                                                 max_bytes);
  }
  return std::unique_ptr<File>(new WinFile(std::move(h), path, max_bytes));
}

errors::Result<bool> OwnedByUserOrAdmin(const std::string& path) {
  Handle h;
  // Reading the owner needs READ_CONTROL; the right to read attributes is not enough.
  if (DWORD code = OpenMeta(path, false, READ_CONTROL, &h)) return Fail("lstat", path, code);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  // This call returns its error code directly. owner points into sd, so it is not freed by itself
  // and must not be used once sd is freed.
  if (DWORD code = ::GetSecurityInfo(h.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &sd)) {
    return Fail("lstat", path, code);
  }
  bool ok = false;
  std::vector<unsigned char> me = win::CurrentUserSid();
  if (owner != nullptr) {
    // An empty SID of the current user is skipped, leaving only the two system identities to
    // match. Files can belong to the Administrators group rather than to a person, so the group
    // counts as administrator, and so does the system account. A file without an owner gives
    // false.
    ok = (!me.empty() && ::EqualSid(owner, me.data())) ||
         ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
         ::IsWellKnownSid(owner, WinLocalSystemSid);
  }
  ::LocalFree(sd);
  return ok;
}

}  // namespace fs
