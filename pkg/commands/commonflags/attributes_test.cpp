/*
 * Checks the exact text that records and lists write, with and without colour, and the column
 * widths behind it. Output goes to a string writer, so every space and colour code counts.
 */
#include "pkg/commands/commonflags/attributes.h"

#include <gtest/gtest.h>

namespace {

using commonflags::List;
using commonflags::ListOptions;
using commonflags::Structure;

// "name" has 4 bytes, plus 1 for the record and 1 for the list: names fill 6 columns, so "id" is
// followed by four spaces.
TEST(AttributesTest, ListPadsNamesToOneWidth) {
  List list;
  Structure& s = list.New();
  s.New("id", "42");
  s.New("name", "web");
  EXPECT_EQ(s.NamePadding(), 5);
  EXPECT_EQ(list.NamePadding(), 6);
  io::StringWriter w;
  ASSERT_FALSE(list.WriteTo(w, ListOptions{}));
  EXPECT_EQ(w.str(), "\u203a id    42\n  name  web\n");
}

// The marker's grey is written only on the first line. A plain value gets no colour of its own but
// is still followed by a reset.
TEST(AttributesTest, ColourCodesByCallout) {
  List list;
  Structure& s = list.New();
  s.New("a", "plain");
  s.New("b", "info").Info();
  s.New("c", "warn").Warning();
  s.New("d", "bad").Error();
  io::StringWriter w;
  ASSERT_FALSE(list.WriteTo(w, ListOptions{{true}}));
  const std::string name = "\x1b[37m\x1b[1m";
  const std::string reset = "\x1b[0m";
  EXPECT_EQ(w.str(), "\x1b[37m\u203a " + name + "a  " + reset + "plain" + reset + "\n" + "  " +
                         name + "b  " + reset + "\x1b[34minfo" + reset + "\n" + "  " + name +
                         "c  " + reset + "\x1b[33mwarn" + reset + "\n" + "  " + name + "d  " +
                         reset + "\x1b[31mbad" + reset + "\n");
}

// Control characters in names and values must appear as visible text, leaving only the formatter's
// own codes in the output.
TEST(AttributesTest, OutsideTextIsEscapedAndPaddedAsShown) {
  Structure s;
  s.New("n\x1b", "\x1b]0;owned\x07").Error();
  s.New("id", "\x1b[2J");
  EXPECT_EQ(s.NamePadding(), 6);  // "n\x1b" shows in five characters
  io::StringWriter w;
  ASSERT_FALSE(s.WriteTo(w, commonflags::StructureOptions{{true}, std::nullopt}));
  const std::string name = "\x1b[37m\x1b[1m";
  const std::string reset = "\x1b[0m";
  EXPECT_EQ(w.str(), "\x1b[37m\u203a " + name + "n\\x1b " + reset + "\x1b[31m\\x1b]0;owned\\x07" +
                         reset + "\n  " + name + "id    " + reset + "\\x1b[2J" + reset + "\n");
}

// The longest name sets the width wherever it stands: 3 + 1 = 4 for a record, 5 for a list.
TEST(AttributesTest, WidthsDoNotDependOnOrder) {
  Structure ab, ba;
  ab.New("ab", "");
  ab.New("abc", "");
  ba.New("abc", "");
  ba.New("ab", "");
  EXPECT_EQ(ab.NamePadding(), 4);
  EXPECT_EQ(ba.NamePadding(), 4);
  List one, two;
  one.Add(std::make_shared<Structure>(ab));
  one.Add(std::make_shared<Structure>(ba));
  two.Add(std::make_shared<Structure>(ba));
  two.Add(std::make_shared<Structure>(ab));
  EXPECT_EQ(one.NamePadding(), 5);
  EXPECT_EQ(two.NamePadding(), 5);
}

TEST(AttributesTest, RecordsBackToBackAndEmptyThings) {
  List empty;
  io::StringWriter w;
  EXPECT_FALSE(empty.WriteTo(w, ListOptions{}));
  EXPECT_EQ(empty.NamePadding(), 0);
  EXPECT_EQ(Structure().NamePadding(), 0);
  EXPECT_EQ(w.str(), "");

  // The writer is still empty after the checks above, so it can be reused. "status" gives a width
  // of 6 + 1 + 1 = 8.
  List list;
  list.New().New("status", "ok");
  list.New();  // a record without attributes writes nothing
  list.New().New("id", "7");
  ASSERT_FALSE(list.WriteTo(w, ListOptions{}));
  EXPECT_EQ(w.str(), "\u203a status  ok\n\u203a id      7\n");
}

TEST(AttributesTest, ImposedPaddingAndLongNames) {
  Structure s;
  s.New("averyveryverylongname", "v");
  io::StringWriter w;
  // The imposed 3 is narrower than the name, which is not cut and keeps one space before the
  // value.
  ASSERT_FALSE(s.WriteTo(w, commonflags::StructureOptions{{}, 3}));
  EXPECT_EQ(w.str(), "\u203a averyveryverylongname v\n");
}

}  // namespace
