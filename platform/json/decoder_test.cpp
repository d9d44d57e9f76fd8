/*
 * Runs the decoder over texts held in memory and compares the values it hands out, written back as
 * compact JSON, and the way it ends. DecodeAll drives Next until the first failure, names that
 * failure by a short word, and checks that the next call fails alike. The tests vary the step of
 * the reads and how large a value may be.
 */
#include "platform/json/decoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace json {
namespace {

struct Outcome {
  std::vector<std::string> values;  // written back compactly
  std::string end;                  // "EOF", "unexpected EOF", "syntax", "too large"
};

Outcome DecodeAll(std::string_view text, size_t step, size_t limit = 1 << 20) {
  io::StepReader r(text, step);
  Decoder d(r, limit);
  Outcome out;
  // The count keeps a decoder that never fails from looping for ever.
  for (int i = 0; i < 100; ++i) {
    auto v = d.Next();
    if (v.ok()) {
      out.values.push_back(Write(*v));
      continue;
    }
    const auto& err = v.error();
    if (io::IsEof(err)) {
      out.end = "EOF";
    } else if (err.Is<io::UnexpectedEofError>()) {
      out.end = "unexpected EOF";
    } else if (err.Is<SyntaxError>()) {
      out.end = "syntax";
    } else if (err.Is<ValueTooLargeError>()) {
      out.end = "too large";
    } else {
      out.end = err.message();
    }
    // A failure sticks.
    EXPECT_TRUE(d.Next().error().message() == err.message());
    break;
  }
  return out;
}

TEST(DecoderTest, SplitsConsecutiveValuesWhereverTheReadsEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> values;
    std::string end;
  };
  const std::vector<Case> cases = {
      {R"({"started":true}{"exit":{"code":2}})",
       {R"({"started":true})", R"({"exit":{"code":2}})"},
       "EOF"},
      {" \n{\"a\":\"}{\\\"\"} [1,[2]]\t\"s}\" 12 true null ",
       {R"({"a":"}{\""})", "[1,[2]]", R"("s}")", "12", "true", "null"},
       "EOF"},
      {"", {}, "EOF"},
      {"   ", {}, "EOF"},
      {R"({"a":1} {"b":)", {R"({"a":1})"}, "unexpected EOF"},
      {R"({"a":"cut)", {}, "unexpected EOF"},
      {"not json", {}, "syntax"},
      {R"({"a":1}])", {R"({"a":1})"}, "syntax"},
      {"{]", {}, "syntax"},
  };
  for (const auto& c : cases) {
    // The outcome must not depend on the step: at 1, a read may end between a backslash and the
    // quote it escapes.
    for (size_t step : {size_t{1}, size_t{3}, size_t{4096}}) {
      auto got = DecodeAll(c.text, step);
      EXPECT_EQ(got.values, c.values) << c.text << " step " << step;
      EXPECT_EQ(got.end, c.end) << c.text << " step " << step;
    }
  }
}

TEST(DecoderTest, AValuePastTheBoundFailsBeforeItIsWhole) {
  // 6 + 100 + 2 = 108 bytes, past the bound of 64, while the 8 bytes of the value before it pass.
  std::string big = R"({"a":")" + std::string(100, 'x') + R"("})";
  auto got = DecodeAll(R"({"ok":1})" + big, 7, 64);
  EXPECT_EQ(got.values, std::vector<std::string>{R"({"ok":1})"});
  EXPECT_EQ(got.end, "too large");
  // An endless value is refused as well, after at most the bound is held.
  std::string endless(1 << 16, '[');
  EXPECT_EQ(DecodeAll(endless, 4096, 1024).end, "too large");
}

}  // namespace
}  // namespace json
