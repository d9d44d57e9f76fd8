#include "platform/strconv/escape.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControlsTest, HostileTextsShowAsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"\x1b]0;owned\x07", R"(\x1b]0;owned\x07)"},  // retitles the window
      {"\x1b[2J\x1b[H", R"(\x1b[2J\x1b[H)"},        // clears the screen
      {"\xc2\x9b"
       "2J",
       R"(\u009b2J)"},  // CSI as a C1 character
      {"\xc2\x9d"
       "0;t\xc2\x9c",
       R"(\u009d0;t\u009c)"},  // OSC ... ST, both C1
      {"\x9b"
       "2J",
       R"(\x9b2J)"},  // a lone C1 byte is not UTF-8
      {"a\x7f"
       "b",
       R"(a\x7fb)"},
      {"over\rwrite", R"(over\x0dwrite)"},
      {std::string("nul\0!", 5), R"(nul\x00!)"},
      {"\b\f\v", R"(\x08\x0c\x0b)"},
      {"bad\xff\xc3(\xed\xa0\x80", R"(bad\xff\xc3(\xed\xa0\x80)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::EscapeControls(c.in), c.want) << c.want;
    // What comes out is plain text: escaping it again changes nothing.
    EXPECT_EQ(strconv::EscapeControls(c.want), c.want) << c.want;
  }
}

TEST(EscapeControlsTest, OrdinaryTextStaysAsItIs) {
  for (std::string s :
       {"", "plain", "tab\tand\nnew line\n", "quotes \" ' and C:\\dir\\file",
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0\xc2\xad", "\xef\xbf\xbd", "{} %s %q"}) {
    EXPECT_EQ(strconv::EscapeControls(s), s) << s;
  }
}

// A text inserted into a one-line form: no byte of it can end the line.
// A text of many lines keeps its line ends, a Windows one as well, but a
// carriage return that could overwrite the line shows.
TEST(EscapeControlsTest, LineBreaksByTheForm) {
  struct Case {
    std::string in, one_line, many_lines;
  } cases[] = {
      {"demo\nError: you were signed out", R"(demo\x0aError: you were signed out)",
       "demo\nError: you were signed out"},
      {"a\tb", R"(a\x09b)", "a\tb"},
      {"line\r\n", R"(line\x0d\x0a)", "line\r\n"},
      {"one\r\ntwo\r\n\r\n", R"(one\x0d\x0atwo\x0d\x0a\x0d\x0a)", "one\r\ntwo\r\n\r\n"},
      {"over\rwrite\r", R"(over\x0dwrite\x0d)", R"(over\x0dwrite\x0d)"},
      {"\r\r\n", R"(\x0d\x0d\x0a)", "\\x0d\r\n"},
      {"\x1b[2J\nlong enough to take the word-wise path\t!",
       R"(\x1b[2J\x0along enough to take the word-wise path\x09!)",
       "\\x1b[2J\nlong enough to take the word-wise path\t!"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::EscapeLine(c.in), c.one_line) << c.one_line;
    EXPECT_EQ(strconv::EscapeControls(c.in), c.many_lines) << c.one_line;
    EXPECT_EQ(strconv::EscapeLine(c.one_line), c.one_line) << c.one_line;
    std::string appended = "x";
    strconv::AppendEscapeLine(appended, c.in);
    EXPECT_EQ(appended, "x" + c.one_line);
  }
}

TEST(ExcerptTest, CutsOnACharacterAndEscapes) {
  struct Case {
    std::string in;
    size_t limit;
    std::string want;
  } cases[] = {
      {"", 5, ""},
      {"short\r\n", 10, "short"},
      {"exactly", 7, "exactly"},
      {"one more", 7, "one mor..."},
      // The euro sign's three bytes cross the limit: all of it goes.
      {"ab\xe2\x82\xac", 4, "ab..."},
      {"\x1b[31mred", 20, "\\x1b[31mred"},
      {"lines  \n\n", 20, "lines"},
      // Inside the error's one line: the page's own line ends show.
      {"<h1>Bad</h1>\r\n<p>gateway</p>\n", 40, "<h1>Bad</h1>\\x0d\\x0a<p>gateway</p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strconv::Excerpt(c.in, c.limit), c.want) << c.in;
  }
}

}  // namespace
