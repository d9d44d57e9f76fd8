// Every kind of parse error: what it says, where it points, and that no
// byte of the input ever reaches the text (a broken file may hold a token).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.h"

namespace json {
namespace {

// Each row is parsed once and its whole message compared, so wording, line, column and offset are
// pinned together. Lines and columns count from 1, offsets from 0: in {"a":Qz} the Q is the sixth
// byte, hence column 6 and offset 5. Input that stops too early is reported one past its last
// byte, so the eight bytes of {"a":"Qz give column 9, offset 8.
TEST(SyntaxError, EachKindSaysWhatAndWhere) {
  struct Case {
    std::string in;
    const char* want;
    // Rows that leave this out get 512, far deeper than they nest. The "[[[" row sets 2, so its
    // third bracket, at offset 2, is the one refused.
    int max_depth = 512;
  } cases[] = {
      {"", "unexpected end of JSON input at line 1, column 1 (offset 0)"},
      {R"({"a":"Qz)", "unexpected end of JSON input at line 1, column 9 (offset 8)"},
      {R"({"a":)", "unexpected end of JSON input at line 1, column 6 (offset 5)"},
      {R"("\u12)", "unexpected end of JSON input at line 1, column 6 (offset 5)"},
      {R"({"a":Qz})",
       "invalid character looking for beginning of value at line 1, column 6 (offset 5)"},
      {"\xc3\xa9",
       "invalid character looking for beginning of value at line 1, column 1 (offset 0)"},
      {R"({"a":tQz})", "invalid character in literal true at line 1, column 7 (offset 6)"},
      {"nulQ", "invalid character in literal null at line 1, column 4 (offset 3)"},
      {"-Q", "invalid character in numeric literal at line 1, column 2 (offset 1)"},
      {"1.Q",
       "invalid character after decimal point in numeric literal at line 1, column 3 (offset 2)"},
      {"1eQ", "invalid character in exponent of numeric literal at line 1, column 3 (offset 2)"},
      {R"("\uQz12")",
       "invalid character in \\u hexadecimal character escape at line 1, column 4 (offset 3)"},
      {R"("\u1")",
       "invalid character in \\u hexadecimal character escape at line 1, column 5 (offset 4)"},
      {R"("\ud800\uQz")",
       "invalid character in \\u hexadecimal character escape at line 1, column 10 (offset 9)"},
      {R"("\Qz")", "invalid character in string escape code at line 1, column 3 (offset 2)"},
      {"\"Qz\x01\"", "control character in string literal at line 1, column 4 (offset 3)"},
      {"{} Qz", "invalid character after top-level value at line 1, column 4 (offset 3)"},
      {"{Qz:1}",
       "invalid character looking for beginning of object key string at line 1, column 2 "
       "(offset 1)"},
      {R"({"a" Qz})", "invalid character after object key at line 1, column 6 (offset 5)"},
      {R"({"a":1 Qz})",
       "invalid character after object key:value pair at line 1, column 8 (offset 7)"},
      {"[1 Qz]", "invalid character after array element at line 1, column 4 (offset 3)"},
      {"[[[", "exceeded max depth of 2 at line 1, column 3 (offset 2)", 2},
      // Lines end at "\n"; the column counts bytes from the line's start.
      {"{\n  \"a\": 1,\n  Qz\n}",
       "invalid character looking for beginning of object key string at line 3, column 3 "
       "(offset 14)"},
      {"{\r\n\x01}",
       "invalid character looking for beginning of object key string at line 2, column 1 "
       "(offset 3)"},
      {"[\"\xc3\xa9\xc3\xa9\", Qz]",
       "invalid character looking for beginning of value at line 1, column 10 (offset 9)"},
  };
  for (const auto& c : cases) {
    // With empty_is_end_of_input off, the empty row must fail as a SyntaxError with a position,
    // like the other rows.
    auto v = Parse(c.in, {.max_depth = c.max_depth, .empty_is_end_of_input = false});
    ASSERT_FALSE(v.ok()) << c.in;
    EXPECT_EQ(v.error().message(), c.want) << c.in;
    EXPECT_TRUE(v.error().Is<SyntaxError>()) << c.in;
    // Qz stands for secret input in these rows. Rows with a lone Q, such as nulQ, rely on the
    // exact comparison above instead.
    EXPECT_EQ(v.error().message().find("Qz"), std::string::npos);
  }
}

TEST(SyntaxError, PartsAreThere) {
  auto v = Parse("[1,\n 2,\n x]");
  ASSERT_FALSE(v.ok());
  // As gives a null pointer when the error is of another kind, so the check below must come before
  // the accessors are used.
  const auto* e = v.error().As<SyntaxError>();
  ASSERT_NE(e, nullptr);
  // what() is the reason alone; the position that message() adds to it is read through the
  // accessors.
  EXPECT_EQ(e->what(), "invalid character looking for beginning of value");
  EXPECT_EQ(e->offset(), 9u);
  EXPECT_EQ(e->line(), 3u);
  EXPECT_EQ(e->column(), 2u);
}

// A document holding a token, cut short anywhere or with any byte replaced by
// one that breaks it: whatever fails, no two neighbouring bytes of the token
// appear in the text.
TEST(SyntaxError, NoPartOfTheInputReachesTheText) {
  // Neighbouring letters give seven pairs, from Zx to Jy. Searching for pairs catches a short
  // excerpt that a search for the whole token would miss, while single letters would match
  // ordinary words such as "looking".
  const std::string token = "ZxQkVwJy";
  const std::string doc = "{\n  \"access_token\": {\n   \"token\": \"" + token + "\"\n  }\n }";
  std::vector<std::string> pairs;
  for (size_t i = 0; i + 1 < token.size(); ++i) pairs.push_back(token.substr(i, 2));
  auto check = [&](const std::string& in) {
    auto v = Parse(in, {.empty_is_end_of_input = false});
    // Some variants still parse, for example when Q replaces a letter of the token or \xff lands
    // inside a string. They have no error text to search.
    if (v.ok()) return;
    const std::string text = v.error().message();
    // A failed ASSERT returns from this lambda only, so the loops below go on to the next variant.
    for (const auto& p : pairs) ASSERT_EQ(text.find(p), std::string::npos) << text;
  };
  // The document's last byte is its closing brace, so each proper prefix, the empty one included,
  // is incomplete. The whole text is left out.
  for (size_t n = 0; n < doc.size(); ++n) check(doc.substr(0, n));
  for (size_t i = 0; i < doc.size(); ++i) {
    // Depending on where it lands, a byte here can put a control character in a string, start an
    // escape, end a string or object early, begin no value, or be invalid UTF-8.
    for (char bad : {'\x01', '\\', '"', '}', 'Q', '\xff'}) {
      std::string in = doc;
      in[i] = bad;
      check(in);
      // Adds an escape with only two hex digits, followed by the token's own pair Vw, so a message
      // quoting the bad escape would be caught. Where the byte before it is the backslash, the two
      // backslashes inside a string form one escaped backslash and u12Vw is plain text.
      in.insert(i + 1, "\\u12Vw");
      check(in);
    }
  }
}

// Invalid UTF-8 is no error: it reads as U+FFFD.
TEST(SyntaxError, InvalidUtf8IsNoError) {
  auto v = Parse("{\"k\xff\":\"\xc3(\xed\xa0\x80\"}");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->members()[0].first, "k\xef\xbf\xbd");
  // \xc3 opens a two-byte sequence that "(" cannot continue, so it alone is replaced and "(" is
  // kept. \xed\xa0\x80 spells a surrogate, which UTF-8 forbids, and each of its three bytes
  // becomes its own U+FFFD.
  EXPECT_EQ(v->members()[0].second.text(), "\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

// ParseMembers against Parse on the same texts: the same members in the
// same order, the same top-level type, the same errors; a syntax error
// anywhere wins over the sink's own, which stops only the handing over.
class Recorder : public MemberSink {
 public:
  std::vector<Value::Member> seen;
  std::string refuse;  // the key the sink fails on
  errors::Error Member(std::string_view key, const Value& value) override {
    // Stored before the refusal check, so a refused member is still the last one in seen. The
    // sizes expected in the sink test below depend on this.
    seen.emplace_back(std::string(key), value);
    if (key == refuse) return errors::New("refused");
    return {};
  }
};

// Each text goes through both functions with the same options. The two max_depth rows lie on
// either side of the limit: three nested objects exceed 2, two do not.
TEST(ParseMembers, AgreesWithParse) {
  struct Case {
    std::string in;
    ParseOptions opts = {};
  } cases[] = {
      {R"({"a":1,"b":"x\u00e9\n","a":[{"c":null}],"d":{"e":[true,false]}})"},
      {R"({})"},
      {" \t{ \"k\xff\" : \"\xc3(\" }\n"},
      {R"("text")"},
      {R"([{"a":1},2])"},
      {"null"},
      {"-1.5e3"},
      {""},
      {"  ", {.empty_is_end_of_input = false}},
      {R"({"a":1} {"b":2})"},
      {R"({"a":1} {"b":2})", {.allow_trailing = true}},
      {"\xEF\xBB\xBF{\"a\":1}", {.skip_bom = true}},
      {"\xEF\xBB\xBF{\"a\":1}"},
      {R"({"a":{"b":{"c":1}}})", {.max_depth = 2}},
      {R"({"a":{"b":1}})", {.max_depth = 2}},
      {R"({"a":1,"b":)"},
      {R"({"a":1,"b":tru})"},
      {R"({"a":1 "b":2})"},
      {R"({"a":1,})"},
      {R"({"a" 1})"},
      {"{\"a\":\"\x01\"}"},
      {R"({"a":"\q"})"},
      {R"({"a":[1,2})"},
      {R"({"a":1}})"},
  };
  for (const auto& c : cases) {
    auto doc = Parse(c.in, c.opts);
    Recorder rec;
    auto type = ParseMembers(c.in, rec, c.opts);
    ASSERT_EQ(type.ok(), doc.ok()) << c.in;
    if (!doc.ok()) {
      EXPECT_EQ(type.error().message(), doc.error().message()) << c.in;
      EXPECT_EQ(type.error().Is<SyntaxError>(), doc.error().Is<SyntaxError>()) << c.in;
      EXPECT_EQ(IsEndOfInput(type.error()), IsEndOfInput(doc.error())) << c.in;
      // On failure the recorder may already hold members handed over before the error was met, so
      // seen is not compared.
      continue;
    }
    EXPECT_EQ(*type, doc->type()) << c.in;
    if (doc->is_object()) {
      EXPECT_EQ(rec.seen, doc->members()) << c.in;
    } else {
      // Only members of a top-level object are handed over. For [{"a":1},2] the inner object's
      // member must not reach the sink.
      EXPECT_TRUE(rec.seen.empty()) << c.in;
    }
  }
}

TEST(ParseMembers, TheSinkStopsTheHandingOverNotTheParse) {
  Recorder rec;
  rec.refuse = "b";
  // Refusing b means c is never handed over, and the sink's own error comes back unchanged.
  auto type = ParseMembers(R"({"a":1,"b":2,"c":3})", rec);
  ASSERT_FALSE(type.ok());
  EXPECT_EQ(type.error().message(), "refused");
  ASSERT_EQ(rec.seen.size(), 2u);
  EXPECT_EQ(rec.seen[1].first, "b");

  Recorder late;
  late.refuse = "a";
  // The sink refuses a, yet parsing goes on and meets the end of the text after the last comma.
  // That syntax error replaces "refused", and b is parsed but not handed over, which leaves one
  // member in seen.
  auto broken = ParseMembers(R"({"a":1,"b":2,)", late);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().Is<SyntaxError>()) << broken.error().message();
  EXPECT_EQ(late.seen.size(), 1u);
}

}  // namespace
}  // namespace json
