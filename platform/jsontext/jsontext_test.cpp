/*
 * Pins the exact text Marshal and MarshalIndent produce and the reasons Parse gives. Output is
 * compared as whole strings, so a change in escaping, spacing or member order shows up. For an
 * error worded by the library, the test looks only for a fragment of the reason and for the
 * absence of the library's tag.
 */
#include "platform/jsontext/jsontext.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTextTest, StringEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"<a&b>", R"("\u003ca\u0026b\u003e")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\x01\x1f", R"("\n\r\t\u0001\u001f")"},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"bad\xFF\xC3", R"("bad\ufffd\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},  // a surrogate is not UTF-8
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(jsontext::Marshal(in), want) << in;
}

TEST(JsonTextTest, CompactAndIndentedKeepInsertionOrder) {
  jsontext::Value v = jsontext::Value::object();
  v["z"] = jsontext::Value::object();
  // A braced list whose elements are all pairs starting with a string becomes an object, not an
  // array.
  v["a"] = {{"k", 1}, {"l", nullptr}};
  v["list"] = jsontext::Value::array({true, "x"});
  v["empty"] = jsontext::Value::array();
  EXPECT_EQ(jsontext::Marshal(v), R"({"z":{},"a":{"k":1,"l":null},"list":[true,"x"],"empty":[]})");
  // Prefix and indent are one space each, so a line at depth 2 starts with three spaces and the
  // last brace with one.
  EXPECT_EQ(jsontext::MarshalIndent(v, " ", " "),
            "{\n"
            "  \"z\": {},\n"
            "  \"a\": {\n"
            "   \"k\": 1,\n"
            "   \"l\": null\n"
            "  },\n"
            "  \"list\": [\n"
            "   true,\n"
            "   \"x\"\n"
            "  ],\n"
            "  \"empty\": []\n"
            " }");
}

TEST(JsonTextTest, ParseReasons) {
  EXPECT_EQ(jsontext::Parse("").error().message(), "unexpected end of JSON input");
  EXPECT_EQ(jsontext::Parse(" \n").error().message(), "unexpected end of JSON input");
  auto brace = jsontext::Parse("{");
  ASSERT_FALSE(brace.ok());
  EXPECT_EQ(brace.error().message().find("[json.exception"), std::string::npos);
  EXPECT_NE(brace.error().message().find("unexpected end of input"), std::string::npos)
      << brace.error().message();
  EXPECT_FALSE(jsontext::Parse("{} x").ok());
  auto dup = jsontext::Parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(dup.ok());
  // The repeated key also keeps its first place, so a still comes before b.
  EXPECT_EQ(jsontext::Marshal(*dup), R"({"a":3,"b":2})");  // the later value wins
}

}  // namespace
