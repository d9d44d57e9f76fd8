/*
 * Pins down the date-time text in both directions and the instant behind it. Most cases are tables
 * that go through ParseDateTime and FormatDateTime, so one expected string checks the calendar
 * fields and the offset together. The format test has its own table, as it accepts other texts
 * than the parser. The last test reads whole records from JSON to fix what a null member does.
 */
#include "ostrel/models/datetime.h"

#include <gtest/gtest.h>

#include "ostrel/models/models.h"

namespace ostrel::models {
namespace {

// The cases cover the edges of the writer: the default value, a fraction that rounding would push
// to .090, offsets on both sides of UTC, an instant before 1970, a leap day and a five-digit year.
TEST(FormatDateTime, MillisecondsInTheValuesOwnOffset) {
  struct Case {
    DateTime t;
    const char* want;
  } cases[] = {
      {DateTime{}, "0001-01-01T00:00:00.000Z"},
      {FromCivil(2021, 3, 4, 5, 6, 7, 89999999), "2021-03-04T05:06:07.089Z"},
      {FromCivil(2021, 3, 4, 6, 6, 7, 89000000, 3600), "2021-03-04T06:06:07.089+01:00"},
      {FromCivil(2021, 3, 4, 0, 30, 0, 0, -(9 * 3600 + 30 * 60)), "2021-03-04T00:30:00.000-09:30"},
      {FromCivil(1969, 12, 31, 23, 59, 59, 999999999), "1969-12-31T23:59:59.999Z"},
      {FromCivil(2024, 2, 29, 12, 0, 0), "2024-02-29T12:00:00.000Z"},
      {FromCivil(10000, 1, 1, 0, 0, 0), "10000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.t), c.want);
}

TEST(DateTime, ZeroAndEpoch) {
  EXPECT_TRUE(DateTime{}.IsZero());
  DateTime shifted;
  // Only the offset changes and the stored instant does not, so the value still counts as not set.
  shifted.offset_seconds = 3600;
  EXPECT_TRUE(shifted.IsZero());
  EXPECT_FALSE(FromCivil(1970, 1, 1, 0, 0, 0).IsZero());
  EXPECT_EQ(FromCivil(1970, 1, 1, 0, 0, 0).unix_seconds, 0);
  auto now = std::chrono::system_clock::now();
  // The offset of 7200 must not move the instant: ToTimePoint does not use it, and the round trip
  // has to return the same clock value.
  auto back = DateTime::FromTimePoint(now, 7200).ToTimePoint();
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::nanoseconds>(back - now).count(), 0);
}

// Fractions of neither three nor six digits, such as ".5" and ",25", are read by the layout to the
// second, whose second step takes a fraction it does not name. Digits past the third are not
// checked here, since the writer cuts them.
TEST(ParseDateTime, TheFormsInOrder) {
  struct Case {
    const char* in;
    const char* want;  // written back
  } cases[] = {
      {"", "1970-01-01T00:00:00.000Z"},
      {"2021-03-04T05:06:07.123456Z", "2021-03-04T05:06:07.123Z"},
      {"2021-03-04T05:06:07.123+02:00", "2021-03-04T05:06:07.123+02:00"},
      {"2021-03-04T05:06:07Z", "2021-03-04T05:06:07.000Z"},
      {"2021-03-04T05:06:07.5+02:00", "2021-03-04T05:06:07.500+02:00"},
      {"2021-03-04T05:06:07.123456789123-05:30", "2021-03-04T05:06:07.123-05:30"},
      {"2021-03-04T05:06:07,25Z", "2021-03-04T05:06:07.250Z"},
      {"2021-03-04T05:06:07", "2021-03-04T05:06:07.000Z"},
      {"2021-03-04T05:06:07.9", "2021-03-04T05:06:07.900Z"},
      {"2021-03-04T05:06Z", "2021-03-04T05:06:00.000Z"},
      {"2021-03-04T05:06", "2021-03-04T05:06:00.000Z"},
      {"2021-03-04T5:06:07Z", "2021-03-04T05:06:07.000Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    auto t = ParseDateTime(c.in);
    // Stops the test on a failure, before the result is dereferenced below.
    ASSERT_TRUE(t.ok()) << c.in << ": " << t.error().message();
    EXPECT_EQ(FormatDateTime(*t), c.want) << c.in;
  }
}

// 07:06:07 at +02:00 is 05:06:07 UTC, so both texts store the same seconds; only operator== also
// looks at the offset.
TEST(ParseDateTime, OffsetIsKeptButInstantCompares) {
  auto a = ParseDateTime("2021-03-04T07:06:07+02:00");
  auto b = ParseDateTime("2021-03-04T05:06:07Z");
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->offset_seconds, 7200);
  EXPECT_TRUE(a->SameInstant(*b));
  EXPECT_FALSE(*a == *b);
}

// Each text breaks one rule of the parser, among them a space for "T", lowercase letters, an
// offset without a colon, and day 29 in a February of 28 days.
TEST(ParseDateTime, Failures) {
  const char* bad[] = {
      "later",
      "2021-03-04",
      "2021-03-04 05:06:07Z",
      "2021-03-04t05:06:07z",
      "2021-13-04T05:06:07Z",
      "2021-02-29T05:06:07Z",
      "2021-03-04T24:00:00Z",
      "2021-03-04T05:60:00Z",
      "2021-03-04T05:06:60Z",
      "2021-03-04T05:06:07+0200",
      "2021-03-04T05:06:07Zjunk",
      "21-03-04T05:06:07Z",
  };
  for (const char* in : bad) {
    auto t = ParseDateTime(in);
    ASSERT_FALSE(t.ok()) << in;
    // The place, never the reply's text.
    EXPECT_EQ(t.error().message().find(in), std::string::npos) << t.error().message();
  }
  // The last form (to the minute, no zone) stops after "2021-03-04T05:06".
  EXPECT_EQ(ParseDateTime("2021-03-04T05:06:07Zjunk").error().message(),
            "parsing time: extra text at offset 16");
  // Fails at the first step of every layout, so the message shows which layout was tried last.
  auto t = ParseDateTime("later");
  ASSERT_FALSE(t.ok());
  // The last form's error.
  EXPECT_NE(t.error().message().find("2006-01-02T15:04\""), std::string::npos)
      << t.error().message();
}

// A year of five digits fails because the fifth stands where "-" must be, and a negative one
// because its first character is no digit. The lowercase text passes here although ParseDateTime
// refuses it.
TEST(IsDateTimeFormat, TheValidationTest) {
  struct Case {
    const char* in;
    bool want;
  } cases[] = {
      {"2021-03-04T05:06:07.089Z", true},
      {"2021-03-04t05:06:07z", true},
      {"2021-03-04T05:06:07+01:00", true},
      {"2021-03-04T05:06:07Z", true},
      {"2021-03-04T05:06:07x5Z", true},  // the fraction mark is any character
      {"0001-01-01T00:00:00.000Z", true},
      {"10000-01-01T00:00:00.000Z", false},
      {"-0001-01-01T00:00:00.000Z", false},
      {"2021-02-30T05:06:07Z", false},
      {"2021-03-04T24:06:07Z", false},
      {"2021-03-04T05:06:07", false},
      {"2021-03-04T05:06Z", false},
      {"2021-03-04", false},
      {"abc", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDateTimeFormat(c.in), c.want) << c.in;
}

// null leaves a date-time as it was, optional or not: a later null member
// of the same key does not clear what an earlier one set.
TEST(ReadDateTime, NullLeavesTheFieldUnchanged) {
  // Duplicate keys are the point: each member is first set and then met again as null. A false
  // result from FromJSON is taken as success.
  DeploymentHeader d;
  ASSERT_FALSE(d.FromJSON(R"({"completeAt":"2021-03-04T05:06:07Z","createdAt":"2021-03-04T05:06Z",)"
                          R"("completeAt":null,"createdAt":null})"));
  ASSERT_TRUE(d.CompleteAt.has_value());
  EXPECT_EQ(FormatDateTime(*d.CompleteAt), "2021-03-04T05:06:07.000Z");
  EXPECT_EQ(FormatDateTime(d.CreatedAt), "2021-03-04T05:06:00.000Z");
  // Alone, null leaves the field as a fresh record has it.
  ASSERT_FALSE(d.FromJSON(R"({"completeAt":null,"createdAt":null})"));
  // The same object held a value before this call, so reading starts from fresh fields instead of
  // adding to the old ones.
  EXPECT_FALSE(d.CompleteAt.has_value());
  EXPECT_TRUE(d.CreatedAt.IsZero());
  // Other optional values are still cleared by a later null.
  ASSERT_FALSE(d.FromJSON(R"({"logLineCount":3,"logLineCount":null})"));
  // The contrast to the date-times above: for this number the later null wins over the earlier 3.
  EXPECT_FALSE(d.LogLineCount.has_value());
}

}  // namespace
}  // namespace ostrel::models
