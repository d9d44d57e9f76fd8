// Outside text made safe for the terminal. A user name, a server message or
// a file name can carry escape sequences that retitle or clear the terminal
// when written raw; EscapeLine and EscapeControls show them as text instead.
//
// Every command group prints server texts and file names through them: the
// output forms do it where they insert the data (the error line, the
// commonflags message lines and attributes, table cells, status lines, the
// plain logger), and a command that writes such a text itself calls one on
// the text, never on a line that already holds the program's colour codes.
// A text inserted into a form that is one line (a name, a server message,
// a cell, a status) takes EscapeLine, so that it cannot start a line that
// reads as the program's own; only a text that is many lines by nature (a
// log line, a stored build log, a whole message of the program's) takes
// EscapeControls.
#pragma once

#include <string>
#include <string_view>

namespace strconv {

// s with every control character escaped: C0 (ESC as \x1b, line feed as
// \x0a, tab as \x09), DEL as \x7f, and each byte that is not UTF-8 as \xNN;
// the C1 controls U+0080..U+009F, written in UTF-8, as \u0080 .. \u009f.
// Everything else (valid printable UTF-8, backslashes) stays as it is.
std::string EscapeLine(std::string_view s);
// EscapeLine(s) appended to out, for a line built piece by piece.
void AppendEscapeLine(std::string& out, std::string_view s);

// As EscapeLine, but tab, line feed and a carriage return right before a
// line feed (the line end of a file written on Windows) stay: for texts of
// many lines. A carriage return elsewhere shows as \x0d.
std::string EscapeControls(std::string_view s);
// EscapeControls(s) appended to out, for a line built piece by piece.
void AppendEscapeControls(std::string& out, std::string_view s);

// The first limit bytes of s (cut back to a character's start), without
// trailing blanks and line ends, escaped for one line (EscapeLine), and
// "..." after it when s was longer: how much of an error page an error
// shows. longer says s is the start of a longer text: "..." follows
// whether s was cut or not.
std::string Excerpt(std::string_view s, size_t limit, bool longer = false);

// How much of a refusal's body an error shows (a websocket handshake's, a
// log stream's, a storage reply's).
inline constexpr size_t kReplyExcerptLength = 200;

}  // namespace strconv
