/*
 * Runs tables of inputs and expected results through the duration functions and names the failing
 * case in the message. Format and Parse are first checked apart against literal text and then
 * chained, so that a value must survive the trip through its own text. Between and Before are
 * pushed to the ends of the signed 64-bit nanosecond range, where plain subtraction would
 * overflow. The tests share no state and can run in any order.
 */
#include "platform/duration/duration.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using duration::Duration;
using namespace std::chrono_literals;

TEST(DurationTest, Format) {
  // Once a larger unit is printed the smaller ones follow even at zero, so 2min reads "2m0s". The
  // lowest value has a magnitude one above the highest, so it can't be negated within int64_t and
  // needs a case of its own.
  const struct {
    Duration d;
    const char* text;
  } cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {999ns, "999ns"},
      {1500ns, "1.5\xc2\xb5s"},
      {1ms, "1ms"},
      {1000001ns, "1.000001ms"},
      {300ms, "300ms"},
      {1s, "1s"},
      {90s, "1m30s"},
      {2min, "2m0s"},
      {1h, "1h0m0s"},
      {1h + 2min + 3500ms, "1h2m3.5s"},
      {192h, "192h0m0s"},
      {72h + 3min + 500ms, "72h3m0.5s"},
      {-1ns, "-1ns"},
      {Duration(std::numeric_limits<int64_t>::max()), "2562047h47m16.854775807s"},
      {-90s, "-1m30s"},
      {Duration(std::numeric_limits<int64_t>::min()), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(duration::Format(c.d), c.text) << c.d.count();
}

// The micro prefix is accepted in two UTF-8 spellings, the micro sign (c2 b5) and the Greek mu (ce
// bc). A fraction finer than a nanosecond is dropped: 0.0000000001s is a tenth of one and gives 0.
TEST(DurationTest, ParseAccepts) {
  const struct {
    const char* text;
    Duration d;
  } cases[] = {
      {"0", 0ns},
      {"-0", 0ns},
      {"20s", 20s},
      {"+20s", 20s},
      {"1h30m", 90min},
      {"90m", 90min},
      {"1.5h", 90min},
      {".5s", 500ms},
      {"1.s", 1s},
      {"300ms", 300ms},
      {"2us", 2us},
      {"2\xc2\xb5s", 2us},
      {"2\xce\xbcs", 2us},
      {"1h1m1s1ms1us1ns", 1h + 1min + 1s + 1ms + 1us + 1ns},
      {"0.0000000001s", 0ns},
      {"-1m30s", -90s},
      {"1h2m3.5s", 1h + 2min + 3500ms},
      {"9223372036854775807ns", Duration(std::numeric_limits<int64_t>::max())},
      {"-9223372036854775808ns", Duration(std::numeric_limits<int64_t>::min())},
  };
  for (const auto& c : cases) {
    auto r = duration::Parse(c.text);
    // Stops here on a failure, because reading the value of a failed Result is not allowed.
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message();
    EXPECT_EQ(r->count(), c.d.count()) << c.text;
  }
}

// Two of these are well formed but too large: 9223372036854775808ns is one past the maximum, and
// 3000000h exceeds the roughly 2562047h that fit.
TEST(DurationTest, ParseRefuses) {
  for (const char* text : {"", "-", "1", "s", "1x", "1h 2m", "abc", ".s", "9223372036854775808ns",
                           "3000000h", "1e3s", "1 h", "1..5s", "1s."}) {
    auto r = duration::Parse(text);
    EXPECT_FALSE(r.ok()) << text;
  }
  EXPECT_EQ(duration::Parse("abc").error().message(), "invalid duration \"abc\"");
}

// The values need all their digits kept: 1h + 1ns must come back with its last nanosecond, nine
// places after the point.
TEST(DurationTest, FormatParsesBack) {
  for (Duration d :
       std::initializer_list<Duration>{Duration(1), Duration(1234567), 90s, 1h + 1ns, -3723s}) {
    auto r = duration::Parse(duration::Format(d));
    ASSERT_TRUE(r.ok()) << duration::Format(d);
    EXPECT_EQ(r->count(), d.count());
  }
}

// Spans between a server's times: the zero time of year 1 against today is
// held at the bounds, never wrapped into a span of the other sign.
TEST(DurationTest, BetweenHoldsAtTheBounds) {
  // The two moments lie 63933062400 seconds apart, about seven times the 9223372036 whole seconds
  // a Duration can hold.
  constexpr int64_t kYearOne = -62135596800, kToday = 1797465600;  // 2026-12-17
  const Duration kMax = Duration::max(), kMin = Duration::min();
  // The nanosecond parts may borrow across a second: from 100.9 to 101.1 is 1s - 800ms = 200ms.
  // The span of 9223372036.854775807s is exactly the maximum, and one nanosecond more is held
  // there. In the last row even the difference of the seconds overflows int64_t.
  const struct {
    int64_t a_s;
    int32_t a_ns;
    int64_t b_s;
    int32_t b_ns;
    Duration want;
  } cases[] = {
      {100, 0, 190, 0, 90s},
      {100, 900000000, 101, 100000000, 200ms},
      {190, 0, 100, 500, -90s + 500ns},
      {kToday, 0, kYearOne, 0, kMin},
      {kYearOne, 0, kToday, 0, kMax},
      {0, 0, 9223372036, 854775807, kMax},
      {0, 0, 9223372036, 854775808, kMax},
      {0, 0, -9223372036, -854775808, kMin},
      {std::numeric_limits<int64_t>::min(), 0, std::numeric_limits<int64_t>::max(), 0, kMax},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration::Between(c.a_s, c.a_ns, c.b_s, c.b_ns), c.want)
        << c.a_s << " " << c.a_ns << " to " << c.b_s << " " << c.b_ns;
  }
}

TEST(DurationTest, BeforeStaysInTheClocksRange) {
  using Clock = std::chrono::system_clock;
  // Read once, so that both sides of the comparisons start from the same moment.
  const Clock::time_point now = Clock::now();
  EXPECT_EQ(duration::Before(now, 90s), now - 90s);
  EXPECT_EQ(duration::Before(now, -90s), now + 90s);
  EXPECT_TRUE(duration::Before(now, Duration::max()).has_value()) << "back to the 1700s";
  EXPECT_FALSE(duration::Before(now, Duration::min()).has_value()) << "past the 2200s";
  // A microsecond is at least one tick on clocks that count in nanoseconds or microseconds, so it
  // really steps past the end.
  EXPECT_FALSE(duration::Before(Clock::time_point::min(), 1us).has_value());
  EXPECT_FALSE(duration::Before(Clock::time_point::max(), -1us).has_value());
}

}  // namespace
