/*
 * Checks the calendar split at fixed offsets, then the local-zone path with TZ set nine hours east
 * of UTC.
 */
#include "platform/civil/civil.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

namespace {

using namespace std::chrono;

civil::Clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

TEST(CivilTest, AtOffsetCrossesDayAndYearBoundaries) {
  auto t = Utc(2026, 12, 31, 23, 30, 5) + milliseconds(250);
  civil::Time plus = civil::AtOffset(t, 3600);
  EXPECT_EQ(plus.year, 2027);
  EXPECT_EQ(plus.month, 1);
  EXPECT_EQ(plus.day, 1);
  EXPECT_EQ(plus.hour, 0);
  EXPECT_EQ(plus.minute, 30);
  EXPECT_EQ(plus.nanosecond, 250000000);
  // One second before the epoch, moved back a minute, reads 23:58:59; the negative count must
  // still give the right day.
  civil::Time minus = civil::AtOffset(Utc(1969, 12, 31, 23, 59, 59), -60);
  EXPECT_EQ(minus.year, 1969);
  EXPECT_EQ(minus.hour, 23);
  EXPECT_EQ(minus.minute, 58);
}

TEST(CivilTest, LocalDayFollowsTheZone) {
#if defined(_WIN32)
  setenv("TZ", "JST-9", 1);  // the C runtime knows no zone names
#else
  setenv("TZ", "Asia/Tokyo", 1);
#endif
  // Makes the C library take up the new TZ; the second call, after unsetenv, puts the zone back
  // for later tests.
  tzset();
  // 15:30 UTC is 00:30 the next day in Tokyo.
  auto a = Utc(2026, 12, 15, 15, 30, 0);
  // 23:59 on the 15th in that zone, the last minute before the day changes.
  auto b = Utc(2026, 12, 15, 14, 59, 0);
  EXPECT_EQ(civil::Local(a).day, 16);
  EXPECT_EQ(civil::Local(a).utc_offset_seconds, 9 * 3600);
  EXPECT_FALSE(civil::SameLocalDay(a, b));
  EXPECT_TRUE(civil::SameLocalDay(a, a + hours(23)));
  unsetenv("TZ");
  tzset();
}

}  // namespace
