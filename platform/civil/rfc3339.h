// Timestamps as RFC 3339 text, with fractional seconds when there are any.
#pragma once

#include <string>
#include <string_view>

#include "platform/civil/civil.h"
#include "platform/errors/result.h"

namespace civil {

// "2026-12-14T09:20:33.1234567+01:00": up to nine fractional digits with
// trailing zeros dropped (none when zero), "Z" for a zero offset.
std::string FormatRFC3339(const Time& t);

// Parses the form above (any number of fractional digits, nanoseconds kept),
// checking every field's range. The offset is kept as written. An error
// says what is wrong ("invalid RFC 3339 time: bad date"), never the text.
errors::Result<Time> ParseRFC3339(std::string_view text);

}  // namespace civil
