/*
 * Feeds a Rack hand-encoded messages with one string field, and checks how its text form escapes
 * bytes and which byte sequences are refused as invalid UTF-8.
 */
#include "msgproto/msgprotogen/wire.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "msgproto/msgprotogen/api.h"

namespace msgproto::msgprotogen::wire {
namespace {

// A Rack whose name (field 2, a string) holds these bytes.
std::string RackNamed(const std::string& name) {
  // The tag byte is 2 << 3 | 2. The length is written as a single byte, which is a complete varint
  // only up to 127, so longer names need another encoding.
  return "\x12" + std::string(1, static_cast<char>(name.size())) + name;
}

TEST(TextFormat, StringsAreQuotedWithOctalEscapes) {
  Rack r;
  ASSERT_FALSE(r.Unmarshal(RackNamed("a\"b'c\\d\n\r\t\x01\x7f h\xc3\xa9")));
  // Escaping goes byte by byte: 0xc3 0xa9, one character, becomes \303\251. The final newline is a
  // separate literal because a raw string would keep \n as two characters.
  EXPECT_EQ(r.String(), R"(name: "a\"b\'c\\d\n\r\t\001\177 h\303\251")"
                        "\n");
}

TEST(StringFields, RefuseMalformedUtf8) {
  struct Case {
    std::string in;
    bool ok;
  };
  Case cases[] = {
      {"", true},
      {"ascii", true},
      {"\xc3\xa9", true},
      {"\xe2\x82\xac", true},
      {"\xf0\x9f\x98\x80", true},
      {"\xc3", false},              // cut short
      {"\xc3\x28", false},          // bad continuation
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xff", false},
      {"\x80", false},
  };
  for (const auto& c : cases) {
    Rack r;
    auto err = r.Unmarshal(RackNamed(c.in));
    EXPECT_EQ(!err, c.ok) << testing::PrintToString(c.in);
    if (err) {
      EXPECT_THAT(err.message(), ::testing::HasSubstr("name holds invalid UTF-8"));
    }
  }
}

}  // namespace
}  // namespace msgproto::msgprotogen::wire
