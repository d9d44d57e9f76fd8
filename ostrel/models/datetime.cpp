/*
 * Turns date-time text into an instant with its UTC offset and back, by way of calendar fields.
 * ParseDateTime tries the forms of Layouts() in order; ParseWith eats the text step by step and
 * hands the fields to FromCivil. FormatDateTime goes the other way through ToCivil. Both
 * directions rest on one pair of day-count functions and on FloorDiv, which keeps times before
 * 1970 right. IsDateTimeFormat is a separate test that shares only the digit and month-length
 * helpers: it takes a lowercase "t" and "z", which the parser refuses, but insists on seconds and
 * a zone.
 */
#include "ostrel/models/datetime.h"

#include <fmt/core.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

namespace ostrel::models {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Rounds down where C++ division rounds toward zero: FloorDiv(-1, 86400) is 0 - 1 = -1, so one
// second before the epoch falls on day -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March here, which puts the leap day last; January and February belong
  // to the year before.
  y -= m <= 2;
  int64_t era = FloorDiv(y, 400);
  int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before the month: 31 for
  // April, 61 for May.
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil; the two must keep the same March-based year and the same day shift.
void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  int64_t era = FloorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters only on the final day of
  // an era: 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February go back to the calendar year they were taken from in the March-based
  // count.
  y += m <= 2;
}

bool IsLeap(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// The month must be 1..12, since it indexes the table; both callers check it first.
int DaysIn(int month, int64_t year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

}  // namespace

DateTime DateTime::FromTimePoint(std::chrono::system_clock::time_point t, int32_t offset_seconds) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  DateTime d;
  // Floors so that the nanosecond part is never negative: -1 ns becomes second -1 and nanosecond
  // 999999999.
  d.unix_seconds = FloorDiv(ns, 1000000000);
  d.nanosecond = static_cast<int32_t>(ns - d.unix_seconds * 1000000000);
  d.offset_seconds = offset_seconds;
  return d;
}

std::chrono::system_clock::time_point DateTime::ToTimePoint() const {
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(unix_seconds) + nanoseconds(nanosecond)));
}

bool DateTime::IsZero() const { return unix_seconds == kZeroUnixSeconds && nanosecond == 0; }

bool DateTime::SameInstant(const DateTime& o) const {
  return unix_seconds == o.unix_seconds && nanosecond == o.nanosecond;
}

CivilTime ToCivil(const DateTime& t) {
  // The offset is added before the split, so the day can differ from the UTC day. With offset 0,
  // second -1 gives day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
  int64_t local = t.unix_seconds + t.offset_seconds;
  int64_t days = FloorDiv(local, kSecondsPerDay);
  int64_t secs = local - days * kSecondsPerDay;
  CivilTime c{};
  CivilFromDays(days, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

DateTime FromCivil(int64_t year, int month, int day, int hour, int minute, int second,
                   int32_t nanosecond, int32_t offset_seconds) {
  // Only the month needs normalising, as the other fields are plain sums of seconds. Month 0 gives
  // m0 = -1, which floors to one year back and m0 = 11, December.
  int64_t m0 = month - 1;
  year += FloorDiv(m0, 12);
  m0 -= FloorDiv(m0, 12) * 12;
  DateTime t;
  // Counts from the first of the month, so day 0 is the last day of the month before. Subtracting
  // the offset turns local time into UTC: 06:06:07 at 3600 is stored as 05:06:07. The nanosecond
  // is stored as given, without carry.
  t.unix_seconds = DaysFromCivil(year, static_cast<int>(m0 + 1), 1) * kSecondsPerDay +
                   int64_t{day - 1} * kSecondsPerDay + int64_t{hour} * 3600 + int64_t{minute} * 60 +
                   second - offset_seconds;
  t.nanosecond = nanosecond;
  t.offset_seconds = offset_seconds;
  return t;
}

std::string FormatDateTime(const DateTime& t) {
  CivilTime c = ToCivil(t);
  std::string out;
  if (c.year < 0) {
    // The sign is written apart because a width of four would count it: year -1 must give "-0001",
    // not "-001".
    out = fmt::format("-{:04}", -c.year);
  } else {
    out = fmt::format("{:04}", c.year);
  }
  out += fmt::format("-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", c.month, c.day, c.hour, c.minute,
                     c.second, t.nanosecond / 1000000);
  if (t.offset_seconds == 0) {
    out += 'Z';
  } else {
    // Whole minutes only. The sign is taken before the value is made positive, so that / and %
    // split it cleanly: -34200 gives -570, then "-09:30".
    int minutes = t.offset_seconds / 60;
    char sign = minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    out += fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
  }
  return out;
}

namespace {

// The pieces a date-time layout is made of.
enum class Piece {
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  // The three- and six-digit fractions are required by their layouts; the nine-digit one is
  // optional and takes digits of any number.
  kFrac3,
  kFrac6,
  kFrac9,
  kZone,
  kLiteral
};

struct Step {
  Piece piece;
  std::string_view layout;  // the layout text of this piece, for errors
};

struct Layout {
  std::string_view text;
  std::vector<Step> steps;
};

// The forms in the order they are tried. The order also decides which error a caller sees, because
// ParseDateTime reports the failure of the last one. The table is built on the first call, and its
// views point to string literals, so the returned reference stays valid.
const std::array<Layout, 7>& Layouts() {
  auto date_hm = [](std::vector<Step> tail) {
    std::vector<Step> s = {{Piece::kYear, "2006"}, {Piece::kLiteral, "-"}, {Piece::kMonth, "01"},
                           {Piece::kLiteral, "-"}, {Piece::kDay, "02"},    {Piece::kLiteral, "T"},
                           {Piece::kHour, "15"},   {Piece::kLiteral, ":"}, {Piece::kMinute, "04"}};
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  const Step colon{Piece::kLiteral, ":"}, sec{Piece::kSecond, "05"}, zone{Piece::kZone, "Z07:00"};
  static const std::array<Layout, 7> kLayouts = {
      Layout{"2006-01-02T15:04:05.000000Z07:00",
             date_hm({colon, sec, {Piece::kFrac6, ".000000"}, zone})},
      Layout{"2006-01-02T15:04:05.000Z07:00", date_hm({colon, sec, {Piece::kFrac3, ".000"}, zone})},
      Layout{"2006-01-02T15:04:05Z07:00", date_hm({colon, sec, zone})},
      Layout{"2006-01-02T15:04:05.999999999Z07:00",
             date_hm({colon, sec, {Piece::kFrac9, ".999999999"}, zone})},
      Layout{"2006-01-02T15:04:05", date_hm({colon, sec})},
      Layout{"2006-01-02T15:04Z", date_hm({{Piece::kLiteral, "Z"}})},
      Layout{"2006-01-02T15:04", date_hm({})},
  };
  return kLayouts;
}

bool IsDigitAt(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// Exactly n digits at the front of s.
std::optional<int> FixedDigits(std::string_view& s, size_t n) {
  if (s.size() < n) return std::nullopt;
  int v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!IsDigitAt(s, i)) return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  s.remove_prefix(n);
  return v;
}

bool IsFractionMark(char c) { return c == '.' || c == ','; }

// A fraction mark and the digits of `digits` bytes after it; only the first
// nine count.
int32_t Nanoseconds(std::string_view digits) {
  int32_t ns = 0;
  // Missing digits count as zeros, so "25" gives 250000000; the largest result, 999999999, fits in
  // 32 bits.
  for (size_t i = 0; i < 9; ++i) ns = ns * 10 + (i < digits.size() ? digits[i] - '0' : 0);
  return ns;
}

// Reads the value by one layout, eating from the front of rest. The value itself stays whole, so
// the difference of the two sizes is the position reached.
errors::Result<DateTime> ParseWith(const Layout& layout, std::string_view value) {
  std::string_view rest = value;
  int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t ns = 0, offset = 0;
  // Where, never what: the text comes from a reply.
  auto bad = [&](const Step& st) {
    return errors::Errorf("parsing time as \"{}\": cannot parse the text at offset {} as \"{}\"",
                          layout.text, value.size() - rest.size(), st.layout);
  };
  auto range = [](std::string_view what) {
    return errors::Errorf("parsing time: {} out of range", what);
  };
  for (size_t k = 0; k < layout.steps.size(); ++k) {
    const Step& st = layout.steps[k];
    switch (st.piece) {
      case Piece::kLiteral:
        if (!rest.starts_with(st.layout)) return bad(st);
        rest.remove_prefix(st.layout.size());
        break;
      case Piece::kYear: {
        auto v = FixedDigits(rest, 4);
        if (!v) return bad(st);
        year = *v;
        break;
      }
      case Piece::kMonth: {
        auto v = FixedDigits(rest, 2);
        if (!v) return bad(st);
        // Checked at once because DaysIn later uses the month as an index.
        if (*v < 1 || *v > 12) return range("month");
        month = *v;
        break;
      }
      case Piece::kDay: {
        auto v = FixedDigits(rest, 2);
        if (!v) return bad(st);
        // Only stored here; its upper limit depends on the month and year and is checked after the
        // loop.
        day = *v;
        break;
      }
      case Piece::kHour: {
        // One or two digits.
        size_t n = IsDigitAt(rest, 1) ? 2 : 1;
        // A one-digit hour is taken when the second character is no digit: in "5:06:07" it is the
        // colon.
        auto v = FixedDigits(rest, n);
        if (!v) return bad(st);
        if (*v > 23) return range("hour");
        hour = *v;
        break;
      }
      case Piece::kMinute: {
        auto v = FixedDigits(rest, 2);
        if (!v) return bad(st);
        if (*v > 59) return range("minute");
        minute = *v;
        break;
      }
      case Piece::kSecond: {
        auto v = FixedDigits(rest, 2);
        if (!v) return bad(st);
        if (*v > 59) return range("second");
        second = *v;
        // A fraction the layout does not name is still read.
        bool layout_frac =
            k + 1 < layout.steps.size() && (layout.steps[k + 1].piece == Piece::kFrac3 ||
                                            layout.steps[k + 1].piece == Piece::kFrac6 ||
                                            layout.steps[k + 1].piece == Piece::kFrac9);
        // A fraction the layout names is left to its own step, which checks the digit count. A
        // mark without a digit after it is not eaten, so what follows rejects it.
        if (!layout_frac && rest.size() >= 2 && IsFractionMark(rest[0]) && IsDigitAt(rest, 1)) {
          // n counts the mark as well as the digits, hence the n - 1 in the substring.
          size_t n = 1;
          while (IsDigitAt(rest, n)) ++n;
          ns = Nanoseconds(rest.substr(1, n - 1));
          rest.remove_prefix(n);
        }
        break;
      }
      case Piece::kFrac3:
      case Piece::kFrac6: {
        size_t digits = st.piece == Piece::kFrac3 ? 3 : 6;
        // Further digits are not refused here but by the zone step: after ".123" of ".1234Z" it
        // meets "4Z" and fails, and a later layout reads the text.
        if (rest.size() < digits + 1 || !IsFractionMark(rest[0])) return bad(st);
        for (size_t i = 1; i <= digits; ++i) {
          if (!IsDigitAt(rest, i)) return bad(st);
        }
        ns = Nanoseconds(rest.substr(1, digits));
        rest.remove_prefix(digits + 1);
        break;
      }
      case Piece::kFrac9: {
        // No fraction is no error: nothing is eaten and ns stays 0.
        if (rest.size() < 2 || !IsFractionMark(rest[0]) || !IsDigitAt(rest, 1)) break;
        size_t n = 1;
        while (IsDigitAt(rest, n)) ++n;
        ns = Nanoseconds(rest.substr(1, n - 1));
        rest.remove_prefix(n);
        break;
      }
      case Piece::kZone: {
        if (rest.starts_with('Z')) {
          rest.remove_prefix(1);
          offset = 0;
          break;
        }
        // Six characters are a sign, two digits, a colon and two digits, so "+0200" is refused.
        // The size test comes first because it guards the indexing.
        if (rest.size() < 6 || (rest[0] != '+' && rest[0] != '-') || rest[3] != ':') return bad(st);
        // Copies, so that rest still starts at the sign, which is needed for the error offset and
        // for the factor below.
        std::string_view h = rest.substr(1, 2), m = rest.substr(4, 2);
        auto hv = FixedDigits(h, 2);
        auto mv = FixedDigits(m, 2);
        if (!hv || !mv) return bad(st);
        if (*hv > 24) return range("time zone offset hour");
        if (*mv > 60) return range("time zone offset minute");
        offset = (*hv * 3600 + *mv * 60) * (rest[0] == '-' ? -1 : 1);
        rest.remove_prefix(6);
        break;
      }
    }
  }
  // The whole text must be used up; otherwise the shortest layout would accept the front part of
  // longer texts.
  if (!rest.empty()) {
    return errors::Errorf("parsing time: extra text at offset {}", value.size() - rest.size());
  }
  // Done last, when year and month are both known: 2021-02-29 fails because that February has 28
  // days.
  if (day < 1 || day > DaysIn(month, year)) return range("day");
  return FromCivil(year, month, day, hour, minute, second, ns, offset);
}

}  // namespace

errors::Result<DateTime> ParseDateTime(std::string_view text) {
  if (text.empty()) {
    DateTime epoch;
    // Must be set, since a default DateTime is the year 1 and not the Unix epoch.
    epoch.unix_seconds = 0;
    return epoch;
  }
  errors::Error last;
  for (const Layout& layout : Layouts()) {
    auto r = ParseWith(layout, text);
    if (r.ok()) return r;
    // Any failure, a range error included, moves on to the next layout, and the last error wins.
    // For "2021-03-04T05:06:60Z" the result is therefore extra text at offset 16, not a second out
    // of range.
    last = r.error();
  }
  return last;
}

bool IsDateTimeFormat(std::string_view text) {
  if (text.size() < 4) return false;
  // The date and time views below point into this copy, so it must outlive them and stay unchanged
  // after the loop.
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Split at every "t": the date is the first part, the time the second.
  size_t t1 = lower.find('t');
  if (t1 == std::string::npos) return false;
  size_t t2 = lower.find('t', t1 + 1);
  std::string_view date = std::string_view(lower).substr(0, t1);
  std::string_view time = std::string_view(lower).substr(
      t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);

  // The date: four-digit year, two-digit month and a day that the month has.
  std::string_view d = date;
  auto y = FixedDigits(d, 4);
  if (!y || !d.starts_with('-')) return false;
  d.remove_prefix(1);
  auto mo = FixedDigits(d, 2);
  if (!mo || !d.starts_with('-')) return false;
  d.remove_prefix(1);
  auto dd = FixedDigits(d, 2);
  // The order of the tests matters: DaysIn may be called only once the month is known to be 1..12.
  if (!dd || !d.empty() || *mo < 1 || *mo > 12 || *dd < 1 || *dd > DaysIn(*mo, *y)) return false;

  // The time: hh:mm:ss, an optional fraction (any one character and
  // digits), then "z" or an offset.
  std::string_view s = time;
  auto h = FixedDigits(s, 2);
  if (!h || !s.starts_with(':')) return false;
  s.remove_prefix(1);
  auto mi = FixedDigits(s, 2);
  if (!mi || !s.starts_with(':')) return false;
  s.remove_prefix(1);
  auto se = FixedDigits(s, 2);
  if (!se) return false;
  // Has to match all that is left, so nothing may follow the zone.
  auto zone_ok = [](std::string_view z) {
    if (z == "z") return true;
    return z.size() == 6 && (z[0] == '+' || z[0] == '-') && IsDigitAt(z, 1) && IsDigitAt(z, 2) &&
           z[3] == ':' && IsDigitAt(z, 4) && IsDigitAt(z, 5);
  };
  bool matched = zone_ok(s);
  // The zone is tried first because the mark may be nearly any character: the "+" of "+01:00"
  // would otherwise be read as a fraction mark. At least one digit must follow the mark.
  if (!matched && s.size() >= 2 && s[0] != '\n' && IsDigitAt(s, 1)) {
    size_t n = 1;
    while (IsDigitAt(s, n)) ++n;
    matched = zone_ok(s.substr(n));
  }
  return matched && *h <= 23 && *mi <= 59 && *se <= 59;
}

}  // namespace ostrel::models
