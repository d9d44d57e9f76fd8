// Reading files in tests: one helper for every test and fake that checks
// what ended up on disk.
#pragma once

#include <string>

namespace testsupport {

// The whole content of the file. A file that cannot be read throws
// std::runtime_error with the reason, which fails the test that asked
// instead of comparing against an empty text.
std::string ReadFile(const std::string& path);

}  // namespace testsupport
