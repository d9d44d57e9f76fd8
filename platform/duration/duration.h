// Durations as text: the compact form with unit letters ("1h2m3.5s",
// "300ms", "0s") used by duration flags, in both directions.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace duration {

using Duration = std::chrono::nanoseconds;

// Hours, minutes and seconds with unit letters; below one second the largest
// fitting unit of ms, µs and ns; "0s" for zero; a leading "-" when negative.
std::string Format(Duration d);

// An optional sign and one or more decimal numbers (a fraction allowed),
// each with a unit of ns, us, µs, ms, s, m or h: "1h30m", "1.5s", "-20s".
// "0" alone is zero. Anything else, and values beyond the range, fail.
errors::Result<Duration> Parse(std::string_view text);

// b - a for two moments given as seconds and nanoseconds of a second (the
// times a server sends), held at Duration's bounds where the span is
// longer than it can hold (the zero time of year 1 against today).
Duration Between(int64_t a_seconds, int32_t a_nanos, int64_t b_seconds, int32_t b_nanos);

// t - d for a moment t of the system clock, or nothing when the result
// lies outside the clock's range or further from the epoch than a
// Duration reaches (the years 1677 to 2262).
std::optional<std::chrono::system_clock::time_point> Before(std::chrono::system_clock::time_point t,
                                                            Duration d);

}  // namespace duration
