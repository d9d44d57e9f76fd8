/*
 * Reads the process's surroundings through POSIX calls and passes a paging hint to the kernel. An
 * absent variable is an empty optional; a failed directory lookup is an error result. The home
 * lookup tries the environment first.
 */
#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/os.h"

namespace os {

std::optional<std::string> LookupEnv(const std::string& name) {
  const char* v = ::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

errors::Result<std::string> UserHomeDir() {
  // A HOME that is set but empty falls through to the password database.
  if (auto home = LookupEnv("HOME"); home && !home->empty()) return *home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* out = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving out null. The strings of pw lie
  // in buf, so the path is copied before returning.
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out != nullptr &&
      out->pw_dir != nullptr && out->pw_dir[0] != '\0') {
    return std::string(out->pw_dir);
  }
  return errors::New("$HOME is not defined");
}

errors::Result<std::string> Getwd() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) return std::string(buf.data());
    if (errno != ERANGE) return errors::Errorf("getwd: {}", std::strerror(errno));
    // The path did not fit: 4096 bytes become 8192, then 16384.
    buf.resize(buf.size() * 2);
  }
}

void PreferHugePages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  if (size < (2u << 20)) return;  // no huge page fits
  // madvise wants whole pages; those around the buffer share its hint.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // Rounds down to a page start: with 4096-byte pages, 0x12345 becomes 0x12000.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace os
