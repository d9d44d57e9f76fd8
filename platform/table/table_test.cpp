/*
 * Compares whole rendered tables with their exact expected text, so a change to a border, a blank
 * or an escape shows up at once. The cases go from plain layout through width counting to rows of
 * uneven shape, and end with control characters in plain cells beside colour codes in styled ones.
 * Most call the Render that returns a string; the last goes through the one that writes to a
 * stream.
 */
#include "platform/table/table.h"

#include <gtest/gtest.h>

#include "platform/color/color.h"
#include "platform/iostreams/iostreams.h"

namespace {

TEST(TableTest, HeaderInCapitalsAndRuleUnderItOnly) {
  table::Table t;
  t.SetHeader({"Name", "Link"});
  t.Append({"ops", "mailto:ops@example.com"});
  // An empty cell still takes the full width of its column.
  t.Append({"x", ""});
  EXPECT_EQ(t.Render(),
            "+------+------------------------+\n"
            "| NAME | LINK                   |\n"
            "+------+------------------------+\n"
            "| ops  | mailto:ops@example.com |\n"
            "| x    |                        |\n"
            "+------+------------------------+\n");
}

TEST(TableTest, WithoutHeader) {
  table::Table t;
  t.Append({"Name", "prod"});
  t.Append({"API ID", "e-1"});
  EXPECT_EQ(t.Render(),
            "+--------+------+\n"
            "| Name   | prod |\n"
            "| API ID | e-1  |\n"
            "+--------+------+\n");
}

TEST(TableTest, HeaderOnly) {
  table::Table t;
  t.SetHeader({"Hosts", "Expiration", "Issuer"});
  EXPECT_EQ(t.Render(),
            "+-------+------------+--------+\n"
            "| HOSTS | EXPIRATION | ISSUER |\n"
            "+-------+------------+--------+\n");
  // A table with neither header nor rows gives no text, not even a rule.
  EXPECT_EQ(table::Table().Render(), "");
}

TEST(TableTest, WidthsIgnoreColourAndCountCharacters) {
  table::Table t;
  // The colour codes add bytes but no width: "grey" counts 4 against 6 for "longer", so two blanks
  // follow its reset code. The second cell is 7 bytes and 6 columns.
  t.Append({table::Cell::Styled("\x1b[37mgrey\x1b[0m"),
            "vicu\xc3\xb1"
            "a"});
  t.Append({"longer", "ox"});
  EXPECT_EQ(t.Render(),
            "+--------+--------+\n"
            "| \x1b[37mgrey\x1b[0m   | vicu\xc3\xb1"
            "a |\n"
            "| longer | ox     |\n"
            "+--------+--------+\n");
}

// Wide characters take two columns, combining marks none: the right
// border stays in line.
TEST(TableTest, WidthsCountTerminalColumns) {
  table::Table t;
  // Two characters of three bytes each: 6 bytes, but 4 columns, as wide as "Rack".
  t.Append({"Rack", "\xE6\x9D\xB1\xE4\xBA\xAC"});
  // The accent is a separate two-byte combining mark after the e, so these 6 bytes also take 4
  // columns.
  t.Append({"Name", "cafe\xCC\x81"});
  EXPECT_EQ(t.Render(),
            "+------+------+\n"
            "| Rack | \xE6\x9D\xB1\xE4\xBA\xAC |\n"
            "| Name | cafe\xCC\x81 |\n"
            "+------+------+\n");
}

TEST(TableTest, ShortRowsAndMultiLineCells) {
  table::Table t;
  t.SetHeader({"a", "b"});
  // One cell under two headings: the missing one is drawn empty.
  t.Append({"1"});
  // The row is two lines high because of its first cell, and "z" stands on the upper line with
  // blanks below it.
  t.Append({table::Cell::Styled("x\nyy"), "z"});
  EXPECT_EQ(t.Render(),
            "+----+---+\n"
            "| A  | B |\n"
            "+----+---+\n"
            "| 1  |   |\n"
            "| x  | z |\n"
            "| yy |   |\n"
            "+----+---+\n");
}

TEST(TableTest, OutsideTextIsEscapedAndTheProgramsColoursStay) {
  iostreams::TestIOStreams ios;
  ios.SetColor(true, false);
  const std::string bold = color::Paint("name", {color::kBold}, ios.OutColor());
  table::Table t;
  // Capitals come before escaping, so the x of the text turns into X while the x of \x1b stays
  // small. The escaped heading is 5 + 4 + 4 + 4 = 17 columns wide and sets the width of its
  // column.
  t.SetHeader({table::Cell::Styled(bold), "Value\x1b]0;x\x07"});
  t.Append({"\x1b]0;owned\x07", "\x1b[2J"});
  t.Append(
      {"csi \xc2\x9b"
       "2J",
       "bad\xff\r"});
  // A line feed or tab in outside text would split the row or shift it.
  t.Append({table::Cell::Styled(color::Paint("ok", {color::kGreen}, ios.OutColor())), "a\nb"});
  // EscapeLine, unlike EscapeControls, also escapes a tab, a line feed and the CR before one, so
  // this stays a single line.
  t.Append({"w\tx", "y\r\nz"});
  // An error tests true, so false means the write went through.
  ASSERT_FALSE(t.Render(ios.Out()));
  EXPECT_EQ(ios.OutText(),
            "+------------------+-------------------+\n"
            "| \x1b[1mNAME\x1b[0m             | VALUE\\x1b]0;X\\x07 |\n"
            "+------------------+-------------------+\n"
            "| \\x1b]0;owned\\x07 | \\x1b[2J           |\n"
            "| csi \\u009b2J     | bad\\xff\\x0d       |\n"
            "| \x1b[32mok\x1b[0m               | a\\x0ab            |\n"
            "| w\\x09x           | y\\x0d\\x0az        |\n"
            "+------------------+-------------------+\n");
}

}  // namespace
