// Lexical cleaning of ignore patterns.
#pragma once

#include <string>
#include <string_view>

namespace ignore {

// An ignore pattern's body: backslashes become '/', then fs::CleanSlashPath,
// then a leading '/' is dropped when more follows. An empty body stays
// empty.
std::string CleanPattern(std::string_view pattern);

// Drops white space (ASCII and the other Unicode space characters) at both
// ends of UTF-8 text.
std::string_view TrimSpace(std::string_view s);

}  // namespace ignore
