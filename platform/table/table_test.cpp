#include "platform/table/table.h"

#include <gtest/gtest.h>

namespace {

TEST(TableTest, HeaderInCapitalsAndRuleUnderItOnly) {
  table::Table t;
  t.SetHeader({"Name", "Link"});
  t.Append({"ops", "mailto:ops@example.com"});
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
  EXPECT_EQ(table::Table().Render(), "");
}

TEST(TableTest, WidthsIgnoreColourAndCountCharacters) {
  table::Table t;
  t.Append({"\x1b[37mgrey\x1b[0m",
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

TEST(TableTest, ShortRowsAndMultiLineCells) {
  table::Table t;
  t.SetHeader({"a", "b"});
  t.Append({"1"});
  t.Append({"x\nyy", "z"});
  EXPECT_EQ(t.Render(),
            "+----+---+\n"
            "| A  | B |\n"
            "+----+---+\n"
            "| 1  |   |\n"
            "| x  | z |\n"
            "| yy |   |\n"
            "+----+---+\n");
}

}  // namespace
