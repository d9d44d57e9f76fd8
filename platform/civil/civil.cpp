/*
 * Turns an instant into calendar fields by shifting it by a UTC offset and splitting the result as
 * if it were UTC. SameLocalDay compares only the dates that Local gives for two instants.
 */
#include "platform/civil/civil.h"

namespace civil {

Time AtOffset(Clock::time_point t, int utc_offset_seconds) {
  using namespace std::chrono;
  auto local = t + seconds(utc_offset_seconds);
  // Rounds down, not towards zero, so instants before 1970 land on the earlier day and rest stays
  // from 0 up to 24 hours.
  auto days = floor<std::chrono::days>(local);
  year_month_day ymd{days};
  auto rest = local - days;
  auto h = duration_cast<hours>(rest);
  rest -= h;
  auto m = duration_cast<minutes>(rest);
  rest -= m;
  auto s = duration_cast<seconds>(rest);
  rest -= s;
  Time out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<int>(h.count());
  out.minute = static_cast<int>(m.count());
  out.second = static_cast<int>(s.count());
  out.nanosecond = duration_cast<nanoseconds>(rest).count();
  out.utc_offset_seconds = utc_offset_seconds;
  return out;
}

bool SameLocalDay(Clock::time_point a, Clock::time_point b) {
  Time x = Local(a), y = Local(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

}  // namespace civil
