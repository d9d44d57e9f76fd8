// UTF-16 at the seams to Windows' wide-character APIs: our strings are
// UTF-8, the system's are UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace utf8 {

// Bytes that are not UTF-8 become U+FFFD, as in Decode.
std::u16string ToUtf16(std::string_view s);
// An unpaired surrogate becomes U+FFFD.
std::string FromUtf16(std::u16string_view s);

#if defined(_WIN32)
// The same for wchar_t, which is a UTF-16 unit on Windows.
inline std::wstring Wide(std::string_view s) {
  std::u16string u = ToUtf16(s);
  return std::wstring(u.begin(), u.end());
}
inline std::string Narrow(std::wstring_view w) {
  return FromUtf16(std::u16string(w.begin(), w.end()));
}
#endif

}  // namespace utf8
