// The version text the download site publishes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace ravolt {

inline constexpr size_t kMaxVersionText = 64;

// The version in the body of the site's answer: the text without the white
// space around it, which must be 1 to kMaxVersionText printable ASCII
// characters ("remote version metadata is not a version text" otherwise).
errors::Result<std::string> PublishedVersion(std::string_view body);

}  // namespace ravolt
