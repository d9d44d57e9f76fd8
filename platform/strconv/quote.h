// Quoting of outside text for messages: the text in double quotes, with
// escapes for quotes, backslashes, control bytes and invalid UTF-8, so a
// value shown to the user can never break the line it stands in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace strconv {

std::string Quote(std::string_view s);

// The backslash escape of a double quote, a backslash or a control
// character that has a letter of its own (\a \b \f \n \r \t \v); "" for
// any other character.
std::string_view LetterEscape(uint32_t c);

// The length of the valid UTF-8 sequence starting at s[i] (1 for ASCII), or
// 0 where the bytes there are not UTF-8 (surrogates and overlong forms
// included).
size_t Utf8Length(std::string_view s, size_t i);

}  // namespace strconv
