// Writing a file that must not exist yet, so that nothing already at the
// path (a file, or a link someone planted there) is followed or overwritten.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors/error.h"

namespace fs {

// Creates path as a new file with exactly the permission bits mode (not
// reduced by umask), writes data and flushes it to disk. Fails when
// anything is at path, a dangling link included. A failure after the file
// was made removes it again, so no part of data is left under path.
errors::Error WriteNewFile(const std::string& path, std::string_view data, int mode);

}  // namespace fs
