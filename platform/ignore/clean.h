// Lexical cleaning of slash-separated paths and ignore patterns.
#pragma once

#include <string>
#include <string_view>

namespace ignore {

// Repeated separators and "." elements removed, ".." elements resolved
// against what precedes them, a trailing separator removed; "" gives ".".
std::string CleanPath(std::string_view path);

// An ignore pattern's body: backslashes become '/', then CleanPath, then a
// leading '/' is dropped when more follows. An empty body stays empty.
std::string CleanPattern(std::string_view pattern);

// Drops white space (ASCII and the other Unicode space characters) at both
// ends of UTF-8 text.
std::string_view TrimSpace(std::string_view s);

}  // namespace ignore
