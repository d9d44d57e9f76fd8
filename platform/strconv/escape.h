// Outside text made safe for the terminal. A user name, a server message or
// a file name can carry escape sequences that retitle or clear the terminal
// when written raw; EscapeControls shows them as text instead.
//
// Every command group prints server texts and file names through it: the
// output forms do it where they insert the data (the error line, the
// commonflags message lines and attributes, table cells, status lines, the
// plain logger), and a command that writes such a text itself calls it on
// the text, never on a line that already holds the program's colour codes.
#pragma once

#include <string>
#include <string_view>

namespace strconv {

// s with every control character escaped: C0 other than tab and line feed
// (ESC as \x1b, CR as \x0d), DEL as \x7f, and each byte that is not UTF-8
// as \xNN; the C1 controls U+0080..U+009F, written in UTF-8, as \u0080 ..
// \u009f. Everything else (valid printable UTF-8, tab, line feed,
// backslashes) stays as it is, so ordinary text comes out unchanged.
std::string EscapeControls(std::string_view s);
// EscapeControls(s) appended to out, for a line built piece by piece.
void AppendEscapeControls(std::string& out, std::string_view s);

// The first limit bytes of s (cut back to a character's start), without
// trailing blanks and line ends, escaped, and "..." after it when s was
// longer: how much of an error page an error shows.
std::string Excerpt(std::string_view s, size_t limit);

}  // namespace strconv
