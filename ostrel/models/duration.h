// Durations of the API records: a signed 64-bit count of nanoseconds,
// carried as text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace ostrel::models {

using Duration = std::chrono::nanoseconds;

// The duration text: "0s"; below one second a decimal count of "ns", "µs"
// or "ms" ("20ns", "1.5µs", "300ms"); from one second on hours, minutes and
// seconds ("45s", "1.5s", "2m0s", "1h30m0s"), a leading "-" when negative.
std::string FormatDuration(Duration d);

// Reads a duration text: an optional sign and one or more decimal numbers,
// each with an optional fraction and a unit (ns, us, µs, ms, s, m, h); a
// bare "0" is zero.
errors::Result<Duration> ParseDurationText(std::string_view text);

// Reads a duration as a reply carries it: the duration text, or else the
// sum of every "<whole number> <unit word>" in the text, the unit words
// being those of nanoseconds up to weeks ("1 day 2 hours", "2 Weeks").
// Fails with "unable to parse <text> as duration" when neither reads it.
errors::Result<Duration> ReadDuration(std::string_view text);

}  // namespace ostrel::models
