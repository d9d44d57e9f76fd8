#include "ravolt/version_text.h"

namespace ravolt {

namespace {

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A version text is short and printable; anything else is not taken from
// the site (it ends up in log lines and decides what gets installed).
bool PlausibleVersion(std::string_view v) {
  if (v.empty() || v.size() > kMaxVersionText) return false;
  for (char c : v) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

}  // namespace

errors::Result<std::string> PublishedVersion(std::string_view body) {
  std::string_view v = TrimSpace(body);
  if (!PlausibleVersion(v)) return errors::New("remote version metadata is not a version text");
  return std::string(v);
}

}  // namespace ravolt
