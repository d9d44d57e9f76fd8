#include "pkg/commands/filescmd/files.h"

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace filescmd {
namespace {

// "open x: no such file or directory".
errors::Error FileError(std::string_view op, const std::string& path, int errnum) {
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(reason[0]));
  return errors::Errorf("{} {}: {}", op, path, reason);
}

errors::Result<std::string> ReadWholeFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return FileError("open", path, errno);
  std::string data;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  const int errnum = errno;
  std::fclose(f);
  if (failed) return FileError("read", path, errnum);
  return data;
}

}  // namespace

errors::Result<std::string> ReadFileArgument(iostreams::IOStreams& ios,
                                             const std::string& file_name,
                                             const std::string& arg_name) {
  if (file_name == "-") {
    auto data = io::ReadAll(ios.In());
    if (!data.ok()) return errors::Wrap(data.error(), "failed to read stdin(activated by -)");
    return *data;
  }
  auto data = ReadWholeFile(file_name);
  if (!data.ok()) {
    return errors::Wrapf(data.error(), "failed to read file {}(activated by {})", file_name,
                         arg_name);
  }
  return *data;
}

}  // namespace filescmd
