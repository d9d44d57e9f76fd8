#include "tests/support/posix_env_win.h"

#include <stdlib.h>
#include <windows.h>

#include "platform/utf8/utf16.h"

extern "C" int setenv(const char* name, const char* value, int overwrite) {
  std::wstring wname = utf8::Wide(name);
  if (!overwrite && ::GetEnvironmentVariableW(wname.c_str(), nullptr, 0) != 0) return 0;
  // The C runtime's copy first: it also sets the system's, reading the
  // bytes in the ANSI code page, and cannot hold an empty value at all.
  // The system's then gets the value as UTF-8 says.
  if (*value != '\0') _putenv_s(name, value);
  if (!::SetEnvironmentVariableW(wname.c_str(), utf8::Wide(value).c_str())) return -1;
  return 0;
}

extern "C" int unsetenv(const char* name) {
  if (!::SetEnvironmentVariableW(utf8::Wide(name).c_str(), nullptr) &&
      ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return -1;
  }
  _putenv_s(name, "");
  return 0;
}
