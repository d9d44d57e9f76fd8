// Reading files in tests: one helper for every test and fake that checks
// what ended up on disk.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// The whole content of the file. A file that cannot be read throws
// std::runtime_error with the reason, which fails the test that asked
// instead of comparing against an empty text.
std::string ReadFile(const std::string& path);

// Every path below dir, '/'-separated and relative, folders ending in "/",
// sorted; links are listed, never followed. Empty when dir is absent.
std::vector<std::string> Tree(const std::string& dir);

}  // namespace testsupport
