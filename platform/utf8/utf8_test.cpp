/*
 * Checks decoding, validity, lengths, encoding and the fast skip over plain text. Malformed bytes
 * matter most here: each must count as one replacement character of width 1, so that a caller
 * stepping by width moves on and can pick up again at the next byte. The skip is tried over many
 * lengths, stop positions and starting points.
 */
#include "platform/utf8/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DecodeTable) {
  struct Case {
    std::string_view text;
    char32_t value;
    size_t width;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA9", U'\u00e9', 2},
      {"\xE2\x82\xAC", U'\u20ac', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xEF\xBF\xBD", utf8::kReplacement, 3},      // a real U+FFFD
      {"\xC0\xAF", utf8::kReplacement, 1},          // overlong
      {"\xE0\x80\xAF", utf8::kReplacement, 1},      // overlong
      {"\xED\xA0\x80", utf8::kReplacement, 1},      // surrogate
      {"\xF4\x90\x80\x80", utf8::kReplacement, 1},  // beyond U+10FFFF
      {"\xE2\x82", utf8::kReplacement, 1},          // cut short
      {"\x80", utf8::kReplacement, 1},
      {"", utf8::kReplacement, 0},
  };
  for (const auto& c : cases) {
    auto r = utf8::Decode(c.text, 0);
    EXPECT_EQ(r.value, c.value) << testing::PrintToString(std::string(c.text));
    EXPECT_EQ(r.width, c.width) << testing::PrintToString(std::string(c.text));
  }
}

// A real U+FFFD is valid and three bytes long, while a bad byte that merely decodes to U+FFFD has
// valid length 0. "\xED\xBF\xBF" would encode the surrogate U+DFFF, so it is refused.
TEST(Utf8, ValidityAndLength) {
  EXPECT_TRUE(utf8::Valid("plain \xC3\xA9\xEF\xBF\xBD"));
  EXPECT_FALSE(utf8::Valid("x\xFFy"));
  EXPECT_FALSE(utf8::Valid("\xED\xBF\xBF"));
  EXPECT_EQ(utf8::ValidLength("\xEF\xBF\xBD", 0), 3u);
  EXPECT_EQ(utf8::ValidLength("\xFF", 0), 0u);
  EXPECT_EQ(utf8::ValidLength("ab", 1), 1u);
  EXPECT_EQ(utf8::RuneCount("a\xC3\xA9\xE2\x82\xAC"), 3u);
  EXPECT_EQ(utf8::RuneCount("\xE2\x82x\x80"), 4u);  // a cut sequence: each byte one
  EXPECT_EQ(utf8::RuneCount(""), 0u);
  EXPECT_EQ(utf8::SequenceLength('a'), 1u);
  EXPECT_EQ(utf8::SequenceLength(0xC3), 2u);
  EXPECT_EQ(utf8::SequenceLength(0xE2), 3u);
  EXPECT_EQ(utf8::SequenceLength(0xF0), 4u);
  EXPECT_EQ(utf8::SequenceLength(0xC0), 1u);  // starts no sequence
  EXPECT_EQ(utf8::SequenceLength(0x80), 1u);
}

TEST(Utf8, AppendRoundTrips) {
  // The values on both sides of each change in encoded length: U+007F takes one byte and U+0080
  // two, U+07FF two and U+0800 three, U+FFFF three and U+10000 four.
  for (char32_t r :
       {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010FFFF'}) {
    std::string s;
    utf8::Append(s, r);
    auto d = utf8::Decode(s, 0);
    EXPECT_EQ(d.value, r);
    EXPECT_EQ(d.width, s.size());
  }
}

// The skip stops on the first byte that needs a look wherever it lies before
// the last 8 bytes, whichever block of the fast scan it falls in, and never
// passes one.
TEST(Utf8, SkipPrintableWordsStopsOnTheFirstByteToLookAt) {
  // The first three are the characters passed to the skip; the others lie outside printable ASCII,
  // the edges 0x1F, 0x7F and 0x80 among them.
  const char stops[] = {'"', '\\', '\'', '\0', '\t', '\x1f', '\x7f', '\x80', '\xff'};
  for (char stop : stops) {
    // Lengths around multiples of 8 and 16, so that the text ends before, on and after a block.
    for (size_t len : {7, 8, 15, 16, 17, 24, 31, 32, 40}) {
      for (size_t at = 0; at <= len; ++at) {  // at == len: plain all through
        std::string s(len, 'a');
        if (at < len) s[at] = stop;
        for (size_t from = 0; from <= std::min<size_t>(at, 9); ++from) {
          size_t got = utf8::SkipPrintableWords(s, from, '"', '\\', '\'');
          SCOPED_TRACE(testing::Message() << "stop " << int(stop) << " at " << at << " of " << len
                                          << " from " << from);
          EXPECT_GE(got, from);
          EXPECT_LE(got, at);
          // With 8 bytes left from the stop byte on, a whole word can still be loaded at any
          // position up to it, so the skip must land on it exactly.
          if (at + 8 <= len) {
            EXPECT_EQ(got, at);
          }
          // In plain text the skip may give up only when fewer than 8 bytes remain.
          if (at == len) {
            EXPECT_GT(got + 8, len);
          }
        }
      }
    }
  }
}

}  // namespace
