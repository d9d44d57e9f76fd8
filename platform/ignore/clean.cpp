#include "platform/ignore/clean.h"

#include "platform/fs/fs.h"
#include "platform/utf8/utf8.h"

namespace ignore {

std::string CleanPattern(std::string_view pattern) {
  if (pattern.empty()) return "";
  std::string slashed(pattern);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string cleaned = fs::CleanSlashPath(slashed);
  if (cleaned.size() > 1 && cleaned[0] == '/') cleaned.erase(0, 1);
  return cleaned;
}

namespace {

// Unicode white space, as the pattern files' trimming counts it.
bool IsSpace(char32_t r) {
  return r == ' ' || (r >= '\t' && r <= '\r') || r == 0x85 || r == 0xA0 || r == 0x1680 ||
         (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F ||
         r == 0x3000;
}

// Length of the white-space character that starts s, or 0.
size_t SpaceAtStart(std::string_view s) {
  utf8::Rune r = utf8::Decode(s, 0);
  return r.width > 0 && IsSpace(r.value) ? r.width : 0;
}

// Length of the white-space character that ends s, or 0.
size_t SpaceAtEnd(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    std::string_view tail = s.substr(s.size() - len);
    if (SpaceAtStart(tail) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  while (size_t n = SpaceAtStart(s)) s.remove_prefix(n);
  while (size_t n = SpaceAtEnd(s)) s.remove_suffix(n);
  return s;
}

}  // namespace ignore
