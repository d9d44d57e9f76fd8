/*
 * Checks ParseIP against a table of accepted texts with their exact bytes and a list of texts it
 * must refuse. The accepted cases go through Bytes, which turns a parse into a vector so that a
 * failed one compares as empty. The refused cases call ParseIP directly and look only at its
 * result.
 */
#include "platform/http/ip.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> Bytes(const std::string& s, int* family) {
  unsigned char out[16];
  if (!http::ParseIP(s, out, family)) return {};
  // An IPv4 parse fills just the first four bytes; the other twelve are uninitialized and must not
  // be read.
  return std::vector<int>(out, out + (*family == 4 ? 4 : 16));
}

// In "fe80::1:2" the group before the gap fills bytes 0 and 1, the two after it fill bytes 12 to
// 15, and zeros fill the ten between.
TEST(ParseIPTest, Forms) {
  struct Case {
    std::string in;
    int family;
    std::vector<int> want;
  } cases[] = {
      {"127.0.0.1", 4, {127, 0, 0, 1}},
      {"255.255.255.255", 4, {255, 255, 255, 255}},
      {"0.0.0.0", 4, {0, 0, 0, 0}},
      {"::", 6, std::vector<int>(16, 0)},
      {"::1", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"fe80::1:2", 6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}},
      {"1::", 6, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"2001:DB8:0:0:1:0:0:AbCd",
       6,
       {0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xab, 0xcd}},
      {"::ffff:10.1.2.3", 6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}},
      {"1:2:3:4:5:6:1.2.3.4", 6, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    // Zero is neither family, so a parse that never sets it fails the second check too.
    int family = 0;
    EXPECT_EQ(Bytes(c.in, &family), c.want) << c.in;
    EXPECT_EQ(family, c.family) << c.in;
  }
}

TEST(ParseIPTest, RefusesWhatIsNotANumericAddress) {
  for (const char* in : {"",
                         "localhost",
                         "1.2.3",
                         "1.2.3.4.5",
                         "256.1.1.1",
                         "01.2.3.4",
                         "1.2.3.4 ",
                         " 1.2.3.4",
                         "1..2.3",
                         "1.2.3.",
                         "1.2.3.4/8",
                         ":",
                         ":::",
                         "1:::2",
                         "::1::",
                         ":1::",
                         "1::2:",
                         "1:2:3:4:5:6:7",
                         "1:2:3:4:5:6:7:8:9",
                         "1:2:3:4:5:6:7::8",
                         "12345::",
                         "g::",
                         "::1.2.3",
                         "1.2.3.4::",
                         "::1.2.3.4:5",
                         "fe80::1%eth0",
                         "[::1]",
                         "1:2:3:4:5:6:7:1.2.3.4"}) {
    unsigned char out[16];
    int family = 0;
    EXPECT_FALSE(http::ParseIP(in, out, &family)) << in;
  }
}

}  // namespace
