// The names of WriteFileAtomic's temporary files, the same on every system:
// ".NAME.tmp-" and six letters or digits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fs::detail {

constexpr size_t kTempRandom = 6;

// ".NAME.tmp-" for path: what its temporary files start with.
std::string TempPrefix(const std::string& path);

// True when entry is prefix followed by kTempRandom letters or digits.
bool IsTemporaryOf(std::string_view entry, std::string_view prefix);

}  // namespace fs::detail
