// Shared by the Windows back-end files of fs (never included elsewhere):
// paths at the wide-character seam and owner-only security descriptors.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fs::win {

// The system's text for an error code, lower case as inside a sentence.
std::string Reason(DWORD code);

// The path as the wide-character APIs take it.
std::wstring WidePath(const std::string& path);

// A handle closed when the object goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset() {
    if (ok()) ::CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// The user the process runs as; empty on failure.
std::vector<unsigned char> CurrentUserSid();

// A security descriptor whose DACL grants the current user full access and
// nobody else anything, protected from the parent's inheritable entries.
// For a folder the entry is inherited by everything made inside it.
class OwnerOnly {
 public:
  // The last Windows error code when the descriptor cannot be made.
  static DWORD Make(bool folder, std::unique_ptr<OwnerOnly>* out);
  SECURITY_ATTRIBUTES* attributes() { return &sa_; }
  PACL acl() { return reinterpret_cast<PACL>(acl_.data()); }

 private:
  OwnerOnly() = default;
  std::vector<unsigned char> sid_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
};

// True when mode gives the group and others nothing: such a file or
// folder is made owner-only.
// Seconds since 1970 of a file time (100 ns steps since 1601).
inline int64_t UnixSeconds(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<int64_t>(u.QuadPart / 10000000ULL) - 11644473600LL;
}

inline bool IsOwnerOnly(int mode) { return (mode & 077) == 0; }

// Puts the owner-only DACL on an open handle (opened with WRITE_DAC).
DWORD ApplyOwnerOnly(HANDLE h, bool folder);

// Cryptographically random bytes from the system.
bool RandomBytes(void* buf, size_t n);

}  // namespace fs::win
