// The ignore-file syntax shared by .gitignore and .dockerignore as read for
// a deploy: one pattern a line, '#' in the first column starts a comment,
// a leading '!' marks an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors/result.h"
#include "platform/io/io.h"

namespace ignore {

// The longest line accepted, line end included.
inline constexpr size_t kMaxLine = 65536;
// The largest ignore file read; it must also be a regular file, so a pipe
// or device in its place neither hangs nor fills memory.
inline constexpr int64_t kMaxFile = int64_t{16} << 20;

// Reads every pattern of an ignore file, cleaned (see CleanPattern); an
// exception keeps its '!' in front. Fails on a read error or a line longer
// than kMaxLine.
errors::Result<std::vector<std::string>> ReadPatterns(io::Reader& r);

// One line of an ignore file (without its line end) as a pattern; "" when
// the line holds none.
std::string ParseLine(std::string_view line);

}  // namespace ignore
