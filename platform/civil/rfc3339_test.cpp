/*
 * Checks formatting against fixed strings, parsing by a round trip through the formatter, and the
 * refusal of bad text, including what the error message may contain.
 */
#include "platform/civil/rfc3339.h"

#include <gtest/gtest.h>

namespace {

civil::Time At(int y, int mo, int d, int h, int mi, int s, int64_t ns, int off) {
  civil::Time t;
  t.year = y;
  t.month = mo;
  t.day = d;
  t.hour = h;
  t.minute = mi;
  t.second = s;
  t.nanosecond = ns;
  t.utc_offset_seconds = off;
  return t;
}

TEST(RFC3339Test, FormatDropsTrailingZerosAndWritesZoneOffset) {
  // The cases cover trailing zeros, no fraction, a negative offset with minutes, and a single
  // nanosecond, which must keep its eight leading zeros.
  struct Case {
    civil::Time t;
    const char* want;
  } cases[] = {
      {At(2026, 12, 14, 9, 20, 33, 123456700, 3600), "2026-12-14T09:20:33.1234567+01:00"},
      {At(2026, 12, 14, 9, 20, 33, 0, 0), "2026-12-14T09:20:33Z"},
      {At(2026, 1, 2, 3, 4, 5, 500000000, -(5 * 3600 + 30 * 60)), "2026-01-02T03:04:05.5-05:30"},
      {At(2026, 1, 2, 3, 4, 5, 1, 0), "2026-01-02T03:04:05.000000001Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(civil::FormatRFC3339(c.t), c.want);
}

TEST(RFC3339Test, ParseKeepsOffsetAndRoundTrips) {
  // Each text must already be in the form the formatter writes; a fraction such as ".50" would
  // parse but come back as ".5".
  for (const char* text : {"2026-12-14T09:20:33.1234567+01:00", "2026-12-14T09:20:33Z",
                           "2024-02-29T23:59:59.5-05:30"}) {
    auto t = civil::ParseRFC3339(text);
    ASSERT_TRUE(t.ok()) << text << ": " << t.error().message();
    EXPECT_EQ(civil::FormatRFC3339(*t), text);
  }
  // Ten fractional digits: the last one is dropped.
  auto t = civil::ParseRFC3339("2026-12-14T09:20:33.1234567891+01:00");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->nanosecond, 123456789);
  EXPECT_EQ(t->utc_offset_seconds, 3600);
}

TEST(RFC3339Test, ParseRefusesMalformedAndOutOfRange) {
  // Among these are a leap day in a common year, second 60, a point with no digits after it, an
  // offset without its colon, and lower-case letters.
  for (const char* text :
       {"", "2026-12-14", "2026-12-14 09:20:33Z", "2026-12-14T09:20:33", "2026-02-29T00:00:00Z",
        "2026-13-01T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T09:20:60Z",
        "2026-12-14T09:20:33.Z", "2026-12-14T09:20:33+0100", "2026-12-14T09:20:33Zjunk",
        "2026-12-14t09:20:33z", "SECRET-token"}) {
    auto t = civil::ParseRFC3339(text);
    EXPECT_FALSE(t.ok()) << text;
    // EXPECT_FALSE does not end the test, so the error is read only when there is one.
    if (!t.ok()) {
      const std::string m = t.error().message();
      EXPECT_EQ(m.rfind("invalid RFC 3339 time: ", 0), 0u) << m;
      // No piece of the text, which may come from a damaged file.
      if (std::string_view(text).size() >= 4) {
        // Looks for the first four characters, such as "2026"; the length check keeps out the
        // empty text, which would be found in any message.
        EXPECT_EQ(m.find(std::string_view(text).substr(0, 4)), std::string::npos) << m;
      }
    }
  }
  EXPECT_EQ(civil::ParseRFC3339("2026-13-01T00:00:00Z").error().message(),
            "invalid RFC 3339 time: month out of range");
  EXPECT_EQ(civil::ParseRFC3339("2026-02-29T00:00:00Z").error().message(),
            "invalid RFC 3339 time: day out of range");
}

}  // namespace
