// Files and folders on Windows through the wide-character APIs; paths are
// UTF-8 in our strings and converted here. Permission bits that give the
// group and others nothing become an owner-only DACL.
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <bcrypt.h>

#include <vector>

#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/fs/stat.h"
#include "platform/fs/temp_names.h"
#include "platform/fs/win.h"
#include "platform/utf8/utf16.h"

namespace fs {

namespace win {

std::wstring WidePath(const std::string& path) { return utf8::Wide(path); }

std::vector<unsigned char> CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  Handle owner(token);
  DWORD n = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &n);
  std::vector<unsigned char> buf(n);
  if (n == 0 || !::GetTokenInformation(token, TokenUser, buf.data(), n, &n)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
  DWORD len = ::GetLengthSid(sid);
  std::vector<unsigned char> out(len);
  if (!::CopySid(len, out.data(), sid)) return {};
  return out;
}

DWORD OwnerOnly::Make(bool folder, std::unique_ptr<OwnerOnly>* out) {
  std::unique_ptr<OwnerOnly> o(new OwnerOnly());
  o->sid_ = CurrentUserSid();
  if (o->sid_.empty()) return ::GetLastError() ? ::GetLastError() : ERROR_NO_TOKEN;
  PSID sid = o->sid_.data();
  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  o->acl_.assign(acl_size, 0);
  const DWORD inherit = folder ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
  if (!::InitializeAcl(o->acl(), acl_size, ACL_REVISION) ||
      !::AddAccessAllowedAceEx(o->acl(), ACL_REVISION, inherit, FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&o->sd_, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&o->sd_, TRUE, o->acl(), FALSE) ||
      !::SetSecurityDescriptorControl(&o->sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return ::GetLastError();
  }
  o->sa_.nLength = sizeof o->sa_;
  o->sa_.lpSecurityDescriptor = &o->sd_;
  o->sa_.bInheritHandle = FALSE;
  *out = std::move(o);
  return ERROR_SUCCESS;
}

DWORD ApplyOwnerOnly(HANDLE h, bool folder) {
  std::unique_ptr<OwnerOnly> o;
  if (DWORD code = OwnerOnly::Make(folder, &o)) return code;
  return ::SetSecurityInfo(h, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, o->acl(), nullptr);
}

bool RandomBytes(void* buf, size_t n) {
  return BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(n),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

}  // namespace win

namespace {

using win::Handle;
using win::UnixSeconds;
using win::WidePath;

errors::Error SysError(std::string_view op, const std::string& path, DWORD code) {
  return errors::Error::Make<PathError>(std::string(op), path, static_cast<int>(code));
}

DWORD WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    DWORD put = 0;
    DWORD want = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    if (!::WriteFile(h, data.data(), want, &put, nullptr)) return ::GetLastError();
    data.remove_prefix(put);
  }
  return ERROR_SUCCESS;
}

// Creates (disposition CREATE_NEW / CREATE_ALWAYS) a file for writing; an
// owner-only mode gets its DACL at creation, and again when an existing
// file was truncated (creation attributes apply to new files only).
DWORD CreateForWrite(const std::string& path, DWORD disposition, int mode, DWORD flags,
                     Handle* out) {
  std::unique_ptr<win::OwnerOnly> sd;
  const bool owner_only = win::IsOwnerOnly(mode);
  if (owner_only) {
    if (DWORD code = win::OwnerOnly::Make(false, &sd)) return code;
  }
  DWORD access = GENERIC_WRITE | (owner_only ? WRITE_DAC | READ_CONTROL : 0);
  const std::wstring wpath = WidePath(path);
  auto create = [&](DWORD attributes) {
    return Handle(::CreateFileW(wpath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                owner_only ? sd->attributes() : nullptr, disposition,
                                attributes | flags, nullptr));
  };
  Handle h = create(FILE_ATTRIBUTE_NORMAL);
  if (!h.ok() && disposition == CREATE_ALWAYS && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Truncating a hidden or system file is refused unless the call keeps
    // those attributes.
    DWORD attrs = ::GetFileAttributesW(wpath.c_str());
    const DWORD keep = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & keep) && !(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
      h = create(attrs & keep);
    } else {
      ::SetLastError(ERROR_ACCESS_DENIED);
    }
  }
  if (!h.ok()) return ::GetLastError();
  if (owner_only && ::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (DWORD code = win::ApplyOwnerOnly(h.get(), false)) return code;
  }
  *out = std::move(h);
  return ERROR_SUCCESS;
}

// A save killed between making its temporary file and renaming it leaves
// the file behind for good; the next save of the same file removes them.
// Only those old enough that no save still running can own them, and never
// a folder.
void RemoveStaleTemporaries(const std::string& dir, std::string_view prefix) {
  constexpr int64_t kStaleAfter = 10 * 60;
  WIN32_FIND_DATAW fd;
  std::wstring pattern = WidePath(Join(dir, std::string(prefix) + "*"));
  HANDLE find = ::FindFirstFileW(pattern.c_str(), &fd);
  if (find == INVALID_HANDLE_VALUE) return;
  FILETIME now_ft;
  ::GetSystemTimeAsFileTime(&now_ft);
  const int64_t now = UnixSeconds(now_ft);
  do {
    std::string name = utf8::Narrow(fd.cFileName);
    if (!detail::IsTemporaryOf(name, prefix)) continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (now - UnixSeconds(fd.ftLastWriteTime) < kStaleAfter) continue;
    (void)::DeleteFileW(WidePath(Join(dir, name)).c_str());
  } while (::FindNextFileW(find, &fd));
  ::FindClose(find);
}

std::string RandomName(size_t n) {
  static constexpr char kAlphabet[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::vector<unsigned char> bytes(n);
  if (!win::RandomBytes(bytes.data(), bytes.size())) {
    // Only the name's uniqueness rests on it; CREATE_NEW guards the rest.
    LARGE_INTEGER t;
    ::QueryPerformanceCounter(&t);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(t.QuadPart >> (i * 5));
  }
  std::string out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % (sizeof kAlphabet - 1)]);
  return out;
}

// Renames with the target replaced. Another program holding the target
// open for a moment (a virus scanner, an indexer) refuses the rename;
// such refusals are retried a few times.
DWORD MoveReplacing(const std::wstring& from, const std::wstring& to, DWORD extra_flags) {
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | extra_flags)) {
      return ERROR_SUCCESS;
    }
    code = ::GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) return code;
    ::Sleep(static_cast<DWORD>(10 << attempt));
  }
  return code;
}

}  // namespace

errors::Error WriteFile(const std::string& path, std::string_view data, int mode) {
  Handle h;
  if (DWORD code = CreateForWrite(path, CREATE_ALWAYS, mode, 0, &h)) {
    return SysError("open", path, code);
  }
  if (DWORD code = WriteAll(h.get(), data)) return SysError("write", path, code);
  return {};
}

namespace {

// What a folder answers when it takes no new file or rename: no right to
// add a file to it, or read-only media.
bool FolderRefuses(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT;
}

bool IsRegularFile(const std::string& path) {
  DWORD attrs = ::GetFileAttributesW(WidePath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Truncates the existing file and writes data to it; its DACL and
// attributes stay as they are.
errors::Error WriteInPlace(const std::string& path, std::string_view data) {
  Handle h(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.ok()) return SysError("open", path, ::GetLastError());
  DWORD code = WriteAll(h.get(), data);
  if (code == ERROR_SUCCESS && !::FlushFileBuffers(h.get())) code = ::GetLastError();
  if (code != ERROR_SUCCESS) return SysError("write", path, code);
  return {};
}

errors::Error WriteThroughTemporary(const std::string& path, std::string_view data, int mode,
                                    bool in_place) {
  const std::string prefix = detail::TempPrefix(path);
  RemoveStaleTemporaries(Dir(path), prefix);
  std::string tmp;
  Handle h;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && (code == ERROR_FILE_EXISTS); ++attempt) {
    tmp = Join(Dir(path), prefix + RandomName(detail::kTempRandom));
    code = CreateForWrite(tmp, CREATE_NEW, mode, 0, &h);
  }
  if (code != ERROR_SUCCESS) {
    if (in_place && FolderRefuses(code) && IsRegularFile(path)) return WriteInPlace(path, data);
    return SysError("create temporary file for", path, code);
  }
  code = WriteAll(h.get(), data);
  if (code == ERROR_SUCCESS && !::FlushFileBuffers(h.get())) code = ::GetLastError();
  h.reset();
  const bool renaming = code == ERROR_SUCCESS;
  if (renaming) code = MoveReplacing(WidePath(tmp), WidePath(path), MOVEFILE_WRITE_THROUGH);
  if (code != ERROR_SUCCESS) {
    ::DeleteFileW(WidePath(tmp).c_str());
    if (renaming && in_place && FolderRefuses(code) && IsRegularFile(path)) {
      return WriteInPlace(path, data);
    }
    return SysError("write", path, code);
  }
  return {};
}

}  // namespace

errors::Error WriteFileAtomic(const std::string& path, std::string_view data, int mode) {
  return WriteThroughTemporary(path, data, mode, false);
}

errors::Error WriteFileAtomicOrInPlace(const std::string& path, std::string_view data, int mode) {
  return WriteThroughTemporary(path, data, mode, true);
}

errors::Error WriteFileAtomicUmasked(const std::string& path, std::string_view data, int mode) {
  return WriteFileAtomic(path, data, mode);
}

errors::Error Rename(const std::string& from, const std::string& to) {
  if (DWORD code = MoveReplacing(WidePath(from), WidePath(to), 0)) {
    return errors::Errorf("rename {} {}: {}", from, to, win::Reason(code));
  }
  return {};
}

errors::Error Remove(const std::string& path) {
  if (!::DeleteFileW(WidePath(path).c_str())) return SysError("remove", path, ::GetLastError());
  return {};
}

errors::Error MkdirAll(const std::string& path, int mode) {
  DWORD attrs = ::GetFileAttributesW(WidePath(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return SysError("mkdir", path, ERROR_DIRECTORY);
  }
  std::string parent = Dir(path);
  if (parent != path && parent != ".") {
    if (auto err = MkdirAll(parent, mode)) return err;
  }
  std::unique_ptr<win::OwnerOnly> sd;
  if (win::IsOwnerOnly(mode)) {
    if (DWORD code = win::OwnerOnly::Make(true, &sd)) return SysError("mkdir", path, code);
  }
  if (!::CreateDirectoryW(WidePath(path).c_str(), sd ? sd->attributes() : nullptr)) {
    DWORD code = ::GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return SysError("mkdir", path, code);
  }
  return {};
}

errors::Error Hide(const std::string& path) {
  const std::wstring w = WidePath(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return SysError("hide", path, ::GetLastError());
  if (attrs & FILE_ATTRIBUTE_HIDDEN) return {};
  if (!::SetFileAttributesW(w.c_str(), attrs | FILE_ATTRIBUTE_HIDDEN)) {
    return SysError("hide", path, ::GetLastError());
  }
  return {};
}

namespace {
// "\\?\C:\x" as "C:\x", "\\?\UNC\host\share" as "\\host\share".
std::string WithoutVerbatimPrefix(std::string p) {
  if (p.starts_with("\\\\?\\UNC\\")) return "\\\\" + p.substr(8);
  if (p.starts_with("\\\\?\\")) return p.substr(4);
  return p;
}
}  // namespace

errors::Result<std::string> Executable() {
  std::vector<wchar_t> buf(MAX_PATH);
  std::wstring module;
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return errors::Errorf("executable path: Windows error {}", ::GetLastError());
    if (n < buf.size()) {
      module.assign(buf.data(), n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  // Links resolved: the final path of the open image.
  Handle h(::CreateFileW(module.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.ok()) {
    DWORD n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= buf.size()) {
      buf.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n > 0 && n < buf.size()) {
      return WithoutVerbatimPrefix(utf8::Narrow(std::wstring_view(buf.data(), n)));
    }
  }
  return utf8::Narrow(module);
}

namespace {
// Whether the DACL lets nobody in but the current user (and SYSTEM, which
// runs the machine): what an owner-only mode reads as.
bool OnlyTheUserMayEnter(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring w = WidePath(path);
  if (::GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<unsigned char> me = win::CurrentUserSid();
  bool only = acl != nullptr && !me.empty();  // a null DACL lets everybody in
  for (DWORD i = 0; only && i < acl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!::GetAce(acl, i, reinterpret_cast<void**>(&ace))) continue;
    if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    only = ::EqualSid(sid, me.data()) || ::IsWellKnownSid(sid, WinLocalSystemSid);
  }
  ::LocalFree(sd);
  return only;
}
}  // namespace

errors::Result<int> Mode(const std::string& path) {
  auto st = Stat(path);
  if (!st.ok()) return st.error();
  uint32_t perm = st->perm;
  if (OnlyTheUserMayEnter(path)) perm &= 0700;
  return static_cast<int>(perm);
}

errors::Error WriteNewFile(const std::string& path, std::string_view data, int mode) {
  // CREATE_NEW fails on anything at the path, a link included (it is not
  // followed to make its target).
  Handle h;
  if (DWORD code = CreateForWrite(path, CREATE_NEW, mode, FILE_FLAG_OPEN_REPARSE_POINT, &h)) {
    return errors::Error::Make<PathError>("open", path, static_cast<int>(code));
  }
  const char* op = "write";
  DWORD code = WriteAll(h.get(), data);
  if (code == ERROR_SUCCESS && !::FlushFileBuffers(h.get())) {
    op = "sync";
    code = ::GetLastError();
  }
  if (!::CloseHandle(h.release()) && code == ERROR_SUCCESS) {
    op = "close";
    code = ::GetLastError();
  }
  if (code == ERROR_SUCCESS) return {};
  ::DeleteFileW(WidePath(path).c_str());
  return errors::Error::Make<PathError>(op, path, static_cast<int>(code));
}

namespace {

class WinNewFile : public NewFile {
 public:
  WinNewFile(Handle h, std::string path, bool read_only)
      : NewFile(std::move(path)), h_(std::move(h)), read_only_(read_only) {}

  errors::Error Write(std::string_view data) override {
    if (!h_.ok()) return SysError("write", path(), ERROR_INVALID_HANDLE);
    if (DWORD code = WriteAll(h_.get(), data)) return SysError("write", path(), code);
    return {};
  }

  errors::Error Close() override {
    if (!h_.ok()) return SysError("close", path(), ERROR_INVALID_HANDLE);
    const BOOL closed = ::CloseHandle(h_.release());
    if (!closed) return SysError("close", path(), ::GetLastError());
    // Read-only only once the content is whole: the attribute would refuse
    // the writes of another handle, and Remove needs it gone again.
    if (read_only_ && !::SetFileAttributesW(WidePath(path()).c_str(), FILE_ATTRIBUTE_READONLY)) {
      return SysError("chmod", path(), ::GetLastError());
    }
    return {};
  }

 private:
  Handle h_;
  bool read_only_;
};

}  // namespace

errors::Result<std::unique_ptr<NewFile>> CreateNewFile(const std::string& path, int mode) {
  // CREATE_NEW fails on anything at the path, a link or junction included,
  // and so never follows one. An owner-only mode makes an owner-only DACL.
  Handle h;
  if (DWORD code = CreateForWrite(path, CREATE_NEW, mode, FILE_FLAG_OPEN_REPARSE_POINT, &h)) {
    return SysError("open", path, code);
  }
  return std::unique_ptr<NewFile>(
      std::make_unique<WinNewFile>(std::move(h), path, (mode & 0200) == 0));
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
  std::wstring dir(buf, n);
  while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
  return utf8::Narrow(dir);
}

}  // namespace fs
