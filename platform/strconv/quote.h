// Quoting of outside text: the text in double quotes with escapes, so a
// value shown to the user can never break the line it stands in. The
// variants differ in what they take the text to be; all share one escaper
// (quote.cpp), which also serves EscapeControls (escape.h).
#pragma once

#include <string>
#include <string_view>

namespace strconv {

// As Go's %q: valid UTF-8 stays as it is, except characters that would
// not show as themselves (C1 controls, the soft hyphen, the line and
// paragraph separators, the byte-order mark, the private-use area), which
// become \u00XX; \" \\ \a \b \f \n \r \t \v; any other control byte, and
// each byte that is not UTF-8, becomes \xNN. The result is also a string
// literal of the text-template language that reads back as the text.
std::string Quote(std::string_view s);

// The text as bytes: only printable ASCII stays; \" \\ \n \r \t; every
// other byte (UTF-8 included) becomes \xNN. For texts that ought to be
// ASCII, where any other byte is worth seeing as it is.
std::string QuoteBytes(std::string_view s);

// As QuoteBytes with \' as well, and three octal digits (\303) instead of
// \xNN: the string literal of the Protocol Buffers text format.
std::string QuoteOctal(std::string_view s);

}  // namespace strconv
