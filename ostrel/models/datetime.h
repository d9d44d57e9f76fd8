// Date-times of the API records: an instant with the UTC offset it carries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/result.h"

namespace ostrel::models {

struct DateTime {
  // Seconds since 1970-01-01T00:00:00Z. The default is the zero instant,
  // 0001-01-01T00:00:00Z, which stands for "not set".
  int64_t unix_seconds = kZeroUnixSeconds;
  int32_t nanosecond = 0;      // 0..999999999
  int32_t offset_seconds = 0;  // east of UTC is positive

  static constexpr int64_t kZeroUnixSeconds = -62135596800;

  static DateTime FromTimePoint(std::chrono::system_clock::time_point t,
                                int32_t offset_seconds = 0);
  std::chrono::system_clock::time_point ToTimePoint() const;

  // True for the zero instant, whatever the offset.
  bool IsZero() const;
  // Same instant; the offsets may differ.
  bool SameInstant(const DateTime& o) const;

  // Exact equality, offset included.
  bool operator==(const DateTime&) const = default;
};

// The calendar fields of a date-time in its own offset.
struct CivilTime {
  int64_t year;
  int month, day, hour, minute, second;
};
CivilTime ToCivil(const DateTime& t);
// The date-time of the calendar fields at the given offset; fields out of
// range carry over (month 13 is January of the next year).
DateTime FromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                   int32_t nanosecond = 0, int32_t offset_seconds = 0);

// The date-time text, in the value's own offset, never converted to UTC:
// 2021-03-04T05:06:07.089Z, 2021-03-04T06:06:07.089+01:00. Exactly three
// fraction digits (cut, not rounded). Also the text of a date-time query
// parameter.
std::string FormatDateTime(const DateTime& t);

// Reads a date-time text as a reply carries it: the empty text is the Unix
// epoch; otherwise RFC 3339 with or without a fraction of up to nine digits
// and "Z" or an offset, or date "T" time to the second or to the minute,
// with "Z" or without a zone (taken as UTC).
errors::Result<DateTime> ParseDateTime(std::string_view text);

// The "date-time" format test of the validation: a calendar date, "t", and
// hh:mm:ss with an optional fraction and "z" or an offset, compared without
// regard to case. Every text FormatDateTime makes for a four-digit year
// passes.
bool IsDateTimeFormat(std::string_view text);

}  // namespace ostrel::models
