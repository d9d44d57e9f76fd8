#include <windows.h>

#include <vector>

#include "platform/os/os.h"
#include "platform/utf8/utf16.h"

namespace os {

std::optional<std::string> LookupEnv(const std::string& name) {
  std::wstring wname = utf8::Wide(name);
  std::vector<wchar_t> buf(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      // Zero is both "not set" and "set and empty".
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return utf8::Narrow(std::wstring_view(buf.data(), n));
    buf.resize(n);  // n counts the terminator here
  }
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

errors::Result<std::string> UserHomeDir() {
  if (auto home = LookupEnv("USERPROFILE"); home && !home->empty()) return *home;
  return errors::New("%userprofile% is not defined");
}

errors::Result<std::string> Getwd() {
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  for (;;) {
    if (n == 0) return errors::Errorf("getwd: Windows error {}", ::GetLastError());
    std::vector<wchar_t> buf(n);
    DWORD got = ::GetCurrentDirectoryW(n, buf.data());
    if (got != 0 && got < n) return utf8::Narrow(std::wstring_view(buf.data(), got));
    n = got;
  }
}

// Large pages there need a privilege that users do not hold.
void PreferHugePages(void*, size_t) {}

}  // namespace os
