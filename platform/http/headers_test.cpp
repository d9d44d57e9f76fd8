/*
 * Checks that header lookup ignores letter case while repeated values keep their order, and that
 * ValidateHeaders refuses malformed names and values with an exact message.
 */
#include "platform/http/headers.h"

#include <gtest/gtest.h>

namespace {

TEST(HeadersTest, NamesIgnoreCaseValuesKeepOrder) {
  http::Headers h{{"Content-Type", "a"}};
  h.Add("X-Many", "1");
  h.Add("x-many", "2");
  EXPECT_EQ(h.Get("content-type"), "a");
  EXPECT_EQ(h.Values("X-MANY"), (std::vector<std::string>{"1", "2"}));
  // Replaces both earlier values, although they were added under different spellings.
  h.Set("X-Many", "3");
  EXPECT_EQ(h.Values("x-many"), (std::vector<std::string>{"3"}));
  h.Del("CONTENT-TYPE");
  EXPECT_FALSE(h.Has("Content-Type"));
  EXPECT_EQ(h.Get("missing"), "");
}

TEST(HeadersTest, RefusesFieldsThatCouldSmuggle) {
  // An empty want means the field passes. The NUL case gives its length, since a plain literal
  // would end after the a.
  struct Case {
    std::string name, value, want;
  } cases[] = {
      {"Authorization", "Bearer t\r\nX-Evil: 1",
       R"(net/http: invalid header field value for "Authorization")"},
      {"X", "a\nb", R"(net/http: invalid header field value for "X")"},
      {"X", std::string("a\0b", 3), R"(net/http: invalid header field value for "X")"},
      {"Bad Name", "v", R"(net/http: invalid header field name "Bad Name")"},
      {"", "v", R"(net/http: invalid header field name "")"},
      {"X-Fine", "tabs\tand spaces are fine", ""},
  };
  for (const auto& c : cases) {
    http::Headers h;
    h.Add(c.name, c.value);
    EXPECT_EQ(http::ValidateHeaders(h).message(), c.want) << c.name;
  }
}

}  // namespace
