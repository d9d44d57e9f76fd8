// Quoting of outside text for messages: the text in double quotes, with
// escapes for quotes, backslashes, control bytes and invalid UTF-8, so a
// value shown to the user can never break the line it stands in.
#pragma once

#include <string>
#include <string_view>

namespace strconv {

std::string Quote(std::string_view s);

}  // namespace strconv
