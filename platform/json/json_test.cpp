/*
 * Pins down the JSON reader and writer with literal inputs and exact outcomes: number text, string
 * escapes, error messages with their positions, record lookup by key and the quick read of plain
 * string records. Most tests are tables whose rows run through one loop, which streams the row's
 * text so that a failure names its case. The tests share no state and can run in any order.
 * Several error messages are compared in full, so rewording one or counting its position
 * differently breaks a test here. The quick read is compared with Parse itself instead of with
 * listed values, which keeps the two readers in step.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace json {
namespace {

// Rows sit on both sides of each switch of notation: 0.000001 stays fixed but 1e-7 does not, and
// 1e20 prints its 21 digits while 1e21 becomes "1e+21". Once the shortest digits run out, zeros
// fill the places up to the point, so 123456789012345678901.0 prints as 123456789012345680000. The
// literal 9007199254740993.0 is 2^53 + 1, which no double holds; it is already 9007199254740992
// when the call gets it.
TEST(FormatNumber, ShortestRoundTripWithExponentOutsideTheFixedRange) {
  struct Case {
    double v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {2, "2"},
      {8080, "8080"},
      {7.5, "7.5"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
      {1e20, "100000000000000000000"},
      {123456789012345678901.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {9007199254740993.0, "9007199254740992"},
      {1e16, "10000000000000000"},
      {-2.5e20, "-250000000000000000000"},
      {1.2345e-5, "0.000012345"},
      {123.456, "123.456"},
  };
  for (const auto& c : cases) {
    auto got = FormatNumber(c.v);
    // ASSERT leaves the test here on failure, so the next line never dereferences a result that
    // holds an error.
    ASSERT_TRUE(got.ok()) << c.want;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(FormatNumber, NaNAndInfinitiesFail) {
  for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    auto got = FormatNumber(v);
    ASSERT_FALSE(got.ok());
    EXPECT_NE(got.error().message().find("unsupported value"), std::string::npos);
  }
}

TEST(AppendString, Escapes) {
  struct Case {
    std::string in;
    bool html;
    const char* want;
  } cases[] = {
      {"plain", false, R"("plain")"},
      {"a\"b\\c", false, R"("a\"b\\c")"},
      {"\n\r\t\b\f", false, R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x7f", 3), false, "\"\\u0001\\u001f\x7f\""},
      {"<a&b>", false, R"("<a&b>")"},
      {"<a&b>", true, R"("\u003ca\u0026b\u003e")"},
      {"caf\xc3\xa9 \xe2\x82\xac", false, "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"\xf0\x9f\x98\x80", false, "\"\xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", false, R"("\u2028\u2029")"},
      {"bad\xff\xc3", false, R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", false, R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    AppendString(out, c.in, c.html);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// The literals are ones that a trip through a double would change: 1.50 would lose its zero, and
// the 23-digit number its last digits. The key "b" appears twice and both members must survive in
// their places, hence four members, not three.
TEST(Parse, ValuesKeepTheirLiteralsAndOrder) {
  auto v = Parse(R"( {"b":1.50,"a":[true,null,"x"],"b":-0,"n":12345678901234567890123} )");
  ASSERT_TRUE(v.ok()) << v.error().message();
  ASSERT_EQ(v->type(), Value::Type::kObject);
  const auto& m = v->members();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].first, "b");
  EXPECT_EQ(m[0].second.text(), "1.50");
  EXPECT_EQ(m[1].second.items().size(), 3u);
  EXPECT_TRUE(m[1].second.items()[1].is_null());
  EXPECT_EQ(m[2].second.text(), "-0");
  EXPECT_EQ(m[3].second.text(), "12345678901234567890123");
  EXPECT_EQ(Write(*v), R"({"b":1.50,"a":[true,null,"x"],"b":-0,"n":12345678901234567890123})");
}

// A surrogate pair joins into one code point: d83d and de00 give 0x10000 + 0x3d * 0x400 + 0x200 =
// 0x1F600, the four bytes F0 9F 98 80. A half without its partner becomes U+FFFD and consumes
// nothing after it, so the "x" or the escaped "A" that follows is still read. The expected text
// before "A" is split into two literals because a C++ hex escape would otherwise take the A as
// another hex digit.
TEST(Parse, StringEscapesAndBrokenText) {
  struct Case {
    const char* in;
    std::string want;
  } cases[] = {
      {R"("\u00e9\/\"")", "\xc3\xa9/\""},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},  // lone high surrogate
      {R"("\ude00")", "\xef\xbf\xbd"},    // lone low surrogate
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},                             // high surrogate, then no low one
      {"\"a\xffz\"", "a\xef\xbf\xbdz"},  // invalid UTF-8
  };
  for (const auto& c : cases) {
    auto v = Parse(c.in);
    ASSERT_TRUE(v.ok()) << c.in << ": " << v.error().message();
    EXPECT_EQ(v->text(), c.want) << c.in;
  }
}

TEST(Parse, SyntaxErrors) {
  const char* bad[] = {
      "{",     "[1,]",  R"({"a" 1})", R"({"a":1,})", "01",        "1.",     "-",
      "1e",    ".5",    "tru",        "nul",         "\"a",       "\"\t\"", R"("\x")",
      "{} {}", "[1] x", R"({1:2})",   "+1",          "\"\\u12\"",
  };
  for (const char* in : bad) {
    auto v = Parse(in);
    EXPECT_FALSE(v.ok()) << in;
    if (!v.ok()) {
      // Even texts that merely stop too early, such as "{" or "-", must not count as end of input:
      // a caller may take that error for an empty payload and so miss a truncated one.
      EXPECT_FALSE(IsEndOfInput(v.error())) << in;
    }
  }
}

TEST(Parse, EmptyInputIsEndOfInput) {
  for (const char* in : {"", "  \n\t "}) {
    auto v = Parse(in);
    ASSERT_FALSE(v.ok());
    EXPECT_TRUE(IsEndOfInput(v.error()));
  }
}

TEST(Parse, EmptyInputAsASyntaxErrorWhenAsked) {
  const ParseOptions whole{.empty_is_end_of_input = false};
  EXPECT_EQ(Parse("", whole).error().message(),
            "unexpected end of JSON input at line 1, column 1 (offset 0)");
  auto blank = Parse(" \n\t", whole);
  ASSERT_FALSE(blank.ok());
  EXPECT_FALSE(IsEndOfInput(blank.error()));
  EXPECT_EQ(blank.error().message(), "unexpected end of JSON input at line 2, column 2 (offset 3)");
}

TEST(Parse, AByteOrderMarkOnlyWhenAllowed) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(Parse(bom + "{}").error().message(),
            "invalid character looking for beginning of value at line 1, column 1 (offset 0)");
  // Both options are set, so a text holding nothing but the mark is reported as cut short, not as
  // end of input.
  const ParseOptions file{.empty_is_end_of_input = false, .skip_bom = true};
  ASSERT_TRUE(Parse(bom + " {\"a\":1}", file).ok());
  // The skipped mark still counts in positions: its three bytes and the "{" come before the "x",
  // giving offset 4 and column 5.
  EXPECT_EQ(Parse(bom + "{x", file).error().message(),
            "invalid character looking for beginning of object key string at line 1, column 5 "
            "(offset 4)");
  EXPECT_EQ(Parse(bom, file).error().message(),
            "unexpected end of JSON input at line 1, column 4 (offset 3)");
  // Only one mark is skipped; a second is an ordinary invalid character where a value should
  // begin.
  EXPECT_FALSE(Parse(bom + bom + "{}", file).ok());
}

TEST(Parse, TrailingDataOnlyWhenAllowed) {
  EXPECT_FALSE(Parse("{} x").ok());
  auto v = Parse(R"({"a":1} garbage)", {.allow_trailing = true});
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->members().size(), 1u);
}

// The limit is inclusive: 512 open arrays parse, and the error for 513 points at the bracket that
// goes too deep, which has 512 bytes before it.
TEST(Parse, NestingDepthIsLimited) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(Parse(nested(512)).ok());
  auto deep = Parse(nested(513));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().message(), "exceeded max depth of 512 at line 1, column 513 (offset 512)");
  // Far past the limit it still fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(Parse(std::string(1000000, '[')).ok());
  // Here a key has to follow the first brace, so the second one is already a fault, whatever the
  // depth.
  EXPECT_FALSE(Parse(std::string(100000, '{')).ok());
}

// 9007199254740993 is 2^53 + 1 and would come back one lower if the conversion went through a
// double. Both ends of the 64-bit range are accepted and one past the upper end fails. "1.0" and
// "1e2" are whole numbers but fail for the way they are written.
TEST(Numbers, IntegersAreExactAndStrict) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"9007199254740993", true, 9007199254740993},
      {"9223372036854775807", true, std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", true, std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", false, 0},
      {"1.0", false, 0},
      {"1e2", false, 0},
  };
  for (const auto& c : cases) {
    auto got = ToInt64(c.in);
    EXPECT_EQ(got.ok(), c.ok) << c.in;
    if (c.ok && got.ok()) {
      EXPECT_EQ(*got, c.want) << c.in;
    }
  }
}

// The two directions differ on purpose: too large is an error, since infinity is no JSON number,
// while too small quietly becomes zero. The integer refused by ToInt64 for being 2^63 is fine
// here, because a double holds that power of two exactly.
TEST(Numbers, DoublesOverflowFailAndUnderflowIsZero) {
  EXPECT_EQ(*ToDouble("0.5"), 0.5);
  EXPECT_EQ(*ToDouble("1e+21"), 1e21);
  EXPECT_EQ(*ToDouble("9223372036854775808"), 9223372036854775808.0);
  EXPECT_FALSE(ToDouble("1e400").ok());
  EXPECT_FALSE(ToDouble("-2e308").ok());
  EXPECT_EQ(*ToDouble("1e-400"), 0.0);
  EXPECT_EQ(*ToDouble("0.0000e-999"), 0.0);
}

TEST(Numbers, ErrorsDoNotShowTheNumber) {
  // No 6 or 4 in them: the texts speak of 64-bit numbers.
  const std::string huge = "98775532109877553210";
  // Each call fails in a different way: an integer out of range, a fraction where an integer is
  // wanted, a double out of range, and text that is not a number.
  for (const auto& err : {ToInt64(huge).error(), ToInt64("7321.5").error(),
                          ToDouble("9875e999").error(), ToDouble("98x").error()}) {
    ASSERT_TRUE(err);
    for (char d : std::string("1235789")) {
      EXPECT_EQ(err.message().find(d), std::string::npos) << err.message();
    }
  }
}

// The Kelvin sign takes three bytes and the long s two, yet each equals a one-byte letter. Texts
// of different byte length can therefore be equal, and comparing sizes first as a shortcut would
// break these cases.
TEST(EqualFold, AsciiAndTheTwoFoldingSigns) {
  EXPECT_TRUE(EqualFold("deploymentID", "DEPLOYMENTid"));
  EXPECT_TRUE(EqualFold("kind", "\xe2\x84\xaaind"));  // Kelvin sign
  EXPECT_TRUE(EqualFold("stack", "\xc5\xbftack"));    // long s
  EXPECT_FALSE(EqualFold("name", "names"));
  EXPECT_FALSE(EqualFold("name", "nam\xc3\xa9"));
}

// With one space as both prefix and indent, the leading spaces show the sum: a line at level 1 has
// two, "k" at level 2 has three, and the closing brace at level 0 has just the prefix. The first
// line gets no prefix, so a value that fits on one line shows none at all.
TEST(WriteIndented, PrefixThenIndentPerLevel) {
  auto v = Value::Object({
      {"z", Value::Object()},
      {"a", Value::Object({{"k", Value::Integer(1)}, {"l", Value()}})},
      {"list", Value::Array({Value::Bool(true), Value::String("<x>")})},
      {"empty", Value::Array()},
  });
  EXPECT_EQ(Write(v), R"({"z":{},"a":{"k":1,"l":null},"list":[true,"<x>"],"empty":[]})");
  EXPECT_EQ(Write(v, true),
            R"({"z":{},"a":{"k":1,"l":null},"list":[true,"\u003cx\u003e"],"empty":[]})");
  EXPECT_EQ(WriteIndented(v, " ", " ", true),
            "{\n"
            "  \"z\": {},\n"
            "  \"a\": {\n"
            "   \"k\": 1,\n"
            "   \"l\": null\n"
            "  },\n"
            "  \"list\": [\n"
            "   true,\n"
            "   \"\\u003cx\\u003e\"\n"
            "  ],\n"
            "  \"empty\": []\n"
            " }");
  EXPECT_EQ(WriteIndented(Value::Object(), ">", "\t"), "{}");
  EXPECT_EQ(WriteIndented(Value::String("s"), ">", "\t"), R"("s")");
  EXPECT_EQ(WriteIndented(Value::Array({Value::Array({Value()})}), "", "\t"),
            "[\n\t[\n\t\tnull\n\t]\n]");
}

// Traced for the three keys: "Token" folds to token and sets "a", then the later "token" replaces
// it with "b". "NAME" sets name to "n1" and "name" replaces it with "n2". "Name" matches the third
// key exactly, so it goes there although it would also fold to the earlier "name". "other" is
// ignored.
TEST(Fields, ExactKeyFirstThenFoldedAndTheLastMemberWins) {
  auto v = Parse(R"({"Token":"a","NAME":"n1","token":"b","name":"n2","Name":"n3","other":1})");
  ASSERT_TRUE(v.ok());
  // "Name" is a field of its own, so only "NAME" and "name" go to "name".
  auto [token, name, upper] = Fields(*v, {"token", "name", "Name"});
  ASSERT_TRUE(token && name && upper);
  EXPECT_EQ(token->text(), "b");
  EXPECT_EQ(name->text(), "n2");
  EXPECT_EQ(upper->text(), "n3");
  // Alone, every spelling goes to the one field; the last one wins.
  EXPECT_EQ(Field(*v, "NaMe")->text(), "n3");
  // The pointer returned leads into the temporary parse result, which lives only to the end of
  // this full expression; keeping the pointer for a later line would leave it dangling.
  EXPECT_EQ(Field(*Parse(R"({"to\u212aen":"k"})"), "token")->text(), "k");  // Kelvin sign
  EXPECT_EQ(Field(*v, "missing"), nullptr);
  EXPECT_EQ(Field(Value::Array(), "token"), nullptr);
  EXPECT_EQ(Field(Value::String("token"), "token"), nullptr);
}

TEST(Fields, AHugeObjectIsReadWhole) {
  // The size that once took seconds; no time is measured here (bench/json).
  constexpr int kMembers = 100000;
  std::string text = "{";
  for (int i = 0; i < kMembers; ++i)
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // Adds a second "k5" after the numbered members, so the lookup has to reach the very end to find
  // "last" instead of "5". The text has no white space, which lets the final check compare Write's
  // output with it directly.
  text += R"("status":200,"k5":"last"})";
  auto v = Parse(text);
  ASSERT_TRUE(v.ok()) << v.error().message();
  ASSERT_EQ(v->members().size(), kMembers + 2u);
  auto [status, k5, k99999] = Fields(*v, {"status", "k5", "K99999"});
  ASSERT_TRUE(status && k5 && k99999);
  EXPECT_EQ(status->text(), "200");
  EXPECT_EQ(k5->text(), "last");
  EXPECT_EQ(k99999->text(), "99999");
  EXPECT_EQ(Write(*v), text);
}

// The message carries the kind of the value and never its content, since a record may hold a
// credential.
TEST(UnmarshalError, NamesKindsOnly) {
  EXPECT_EQ(UnmarshalError(Value::Number("12345"), "status", "int").message(),
            "cannot unmarshal number into field status of type int");
  EXPECT_EQ(UnmarshalError(Value::String("secret"), "user", "object").message(),
            "cannot unmarshal string into field user of type object");
}

// Wherever the quick read answers it gives what the parse gives: for each
// key the text of its last member. Every other text it leaves to the parse.
TEST(PlainStringMembers, ReadsWhatTheParseReadsOrDeclines) {
  const std::string_view keys[] = {"log", "stack", "Stream"};
  // Runs one text through both readers. `got` holds views into `text`, which outlives the call,
  // while `want` copies out of the parsed document.
  auto check = [&](const std::string& text, bool want_plain) {
    SCOPED_TRACE(testing::PrintToString(text));
    std::optional<std::string_view> got[3];
    ASSERT_EQ(PlainStringMembers(text, keys, got), want_plain);
    // After a refusal the contents of `got` mean nothing, so they are not looked at.
    if (!want_plain) return;
    auto doc = Parse(text);
    ASSERT_TRUE(doc.ok()) << doc.error().message();
    ASSERT_TRUE(doc->is_object());
    std::optional<std::string> want[3];
    for (const auto& [key, value] : doc->members()) {
      size_t i = 0;
      while (i < 3 && keys[i] != key) ++i;
      // A text the quick read accepts may contain only keys that match exactly; one that had to be
      // folded or ignored would fail here.
      ASSERT_LT(i, 3u) << key;
      ASSERT_TRUE(value.is_string());
      // Assigning on every match leaves the last duplicate in place, the rule the quick read must
      // follow too.
      want[i] = value.text();
    }
    for (size_t i = 0; i < 3; ++i) {
      // Presence is compared apart from the text, because a member with an empty string, such as
      // "Stream":"", must stay distinct from a missing one.
      EXPECT_EQ(got[i].has_value(), want[i].has_value()) << keys[i];
      if (got[i] && want[i]) {
        EXPECT_EQ(*got[i], *want[i]) << keys[i];
      }
    }
  };
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {R"({"log":"a","stack":"b"})", true},
      {R"(  { "log" : "a" , "Stream":"" }  )", true},
      {"{}", true},
      {" {  } ", true},
      {R"({"log":"a","stack":"s","log":"b"})", true},
      {"{\"log\":\"h\xC3\xA9llo \xE2\x9C\x93 \x7f\"}", true},
      {R"({"log":"50% {} [] : , 'x'"})", true},
      // Escapes, controls, other blanks and bytes that are not UTF-8 need
      // the parse, which decodes, refuses or replaces them.
      {R"({"log":"tab\there"})", false},
      {R"({"log":"\u0041"})", false},
      {"{\"log\":\"a\tb\"}", false},
      {"{\n\"log\":\"a\"}", false},
      {"{\"log\":\"\xff\"}", false},
      {"{\"log\":\"\xED\xA0\x80\"}", false},
      {"\xEF\xBB\xBF{}", false},
      // Keys it cannot place, values of other kinds.
      {R"({"LOG":"a"})", false},
      {R"({"stream":"a"})", false},
      {R"({"other":"a"})", false},
      {R"({"":"a"})", false},
      {R"({"log":1})", false},
      {R"({"log":null})", false},
      {R"({"log":["a"]})", false},
      {R"({"log":{"a":"b"}})", false},
      // Not one object.
      {"", false},
      {"  ", false},
      {R"("log")", false},
      {"[]", false},
      {"null", false},
      {R"({"log":"a"} {})", false},
      {R"({"log":"a"}x)", false},
      {R"({"log":"a")", false},
      {R"({"log":"a})", false},
      {R"({"log":"a",})", false},
      {R"({,"log":"a"})", false},
      {R"({"log":"a",,"stack":"b"})", false},
      {R"({"log" "a"})", false},
      {R"({"log"::"a"})", false},
      {R"({"log":"a" "stack":"b"})", false},
      {R"({"log":"a":"stack"})", false},
      {R"({{"log":"a"}})", false},
      {R"({"log":"a"}})", false},
      {"{", false},
      {"}", false},
  };
  for (const auto& c : cases) check(c.text, c.plain);
  // Quotes at every offset of the blocks the scan takes at once.
  for (size_t n = 0; n < 40; ++n) {
    check(R"({"log":")" + std::string(n, 'x') + R"(","stack":"s"})", true);
    check(std::string(n, ' ') + R"({"log":"a"})", true);
    // The value ends in an escaped quote. Taking that quote for the end of the string would go
    // wrong, so the backslash must be noticed first at each of the 40 offsets.
    check(R"({"log":")" + std::string(n, 'x') + "\\\"\"}", false);
  }
  // A long object: members up to a bound, and the parse's beyond it.
  std::string members;
  for (int i = 0; i < 40; ++i) {
    members += (i ? "," : "") + std::string(R"("log":")") + std::to_string(i) + "\"";
    // The text grows by one member per round, all under the same key. At i = 31 it has 32 members
    // and is still answered; at i = 32 it has 33 and is declined. Changing the reader's bound
    // means changing the 32 here.
    check("{" + members + "}", i < 32);
  }
}

}  // namespace
}  // namespace json
