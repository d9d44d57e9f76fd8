// Dotenv text: NAME=value lines as shells and container tools write them.
//
// Read line by line (a leading UTF-8 byte-order mark skipped; a line feed ends a line, a carriage
// return before it is dropped). Blank lines and lines starting with "#" are skipped; a "#" outside
// a closed quoted part starts a comment. A line splits at its first "=", or at its first ":" when
// that comes before every "=". A name loses a leading "export" followed by white space, and white
// space around it. A value loses the white space around it; one wholly in single quotes is taken
// literally; one wholly in double quotes loses them and reads \n, \r and \$ as line feed, carriage
// return and "$", drops every other backslash before a character and keeps that character. Outside
// single quotes $NAME and ${NAME} (capitals, digits and "_") take the value an earlier line gave
// NAME, the empty text when none did, and \$ is a plain
// "$". A later line for a name replaces the earlier value.
//
// Errors never quote the text: it holds the values being imported.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace dotenv {

// The longest line, without its line end.
inline constexpr size_t kMaxLineLength = 64 * 1024;
// The longest value once its references are replaced: a few lines that
// each repeat the one before would otherwise grow without bound.
inline constexpr size_t kMaxValueLength = 1024 * 1024;
// The most bytes all values together may take: many lines that each repeat
// one value of the limit would otherwise make a request of gigabytes.
inline constexpr size_t kMaxTotalLength = 16 * 1024 * 1024;

// Names to values; errors "Can't separate key from value", "line <n> is
// longer than 65536 bytes", "the value of line <n> is longer than 1048576
// bytes" and "the values up to line <n> are longer than 16777216 bytes
// together". A byte-order mark at the start of text is skipped.
errors::Result<std::map<std::string, std::string>> Parse(std::string_view text);

}  // namespace dotenv
