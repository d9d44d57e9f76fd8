#include "tests/support/files.h"

#include <stdexcept>

#include "platform/fs/fs.h"

namespace testsupport {

std::string ReadFile(const std::string& path) {
  auto data = fs::ReadFile(path);
  if (!data.ok()) throw std::runtime_error(data.error().message());
  return std::move(*data);
}

}  // namespace testsupport
