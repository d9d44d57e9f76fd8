/*
 * Checks the exact text of attribute lines and status lines, byte for byte. Inputs carry control
 * characters and format marks to show that values are treated as data. The status tests write to a
 * string and compare the whole output at the end, so a line too many fails as surely as one
 * missing.
 */
#include "pkg/statusprint/statusprint.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatAttributesTest, SortedDefaultForms) {
  using statusprint::FormatAttributes;
  EXPECT_EQ(FormatAttributes({{"b", 2}, {"a", "x"}}), "[a: x, b: 2]");
  EXPECT_EQ(FormatAttributes({}), "[]");
  EXPECT_EQ(FormatAttributes({{"on", true}, {"off", false}, {"none", nullptr}, {"n", -7L}}),
            "[n: -7, none: <nil>, off: false, on: true]");
  // Byte order: capitals before lower case, and the text is data.
  EXPECT_EQ(FormatAttributes({{"b", "{}%s"}, {"B", 1.5}}), "[B: 1.5, b: {}%s]");
}

TEST(FormatAttributesTest, ColouredEntriesKeepTheirCodesAndSortFirst) {
  using statusprint::Printable;
  statusprint::Attributes a{{"a", "x"}, {"z\x1b", "v"}};
  // The key starts with byte 0x1b, which is below "a" (0x61), so it sorts first although it was
  // added last.
  a.emplace(Printable::Colored(34, "upgrade"), Printable::Colored(33, "1.2\x1b[2J"));
  // The program's own codes stay; the server's text inside them does not.
  EXPECT_EQ(FormatAttributes(a),
            "[\x1b[34mupgrade\x1b[0m: \x1b[33m1.2\\x1b[2J\x1b[0m, a: x, z\\x1b: v]");
  EXPECT_EQ(statusprint::FormatAttributes({{"f", Printable::Colored256(255, "Build\x1b]pack")}}),
            "[f: \x1b[38;5;255mBuild\\x1b]pack\x1b[0m]");
}

TEST(StatusTest, RepeatsAreLeftOut) {
  io::StringWriter out;
  statusprint::Status s(out);
  s.PrintChangedStatus("", "");  // equals the empty start: nothing
  s.PrintChangedStatus("Deploying", "");
  s.PrintChangedStatus("Deploying", "");
  s.PrintChangedStatus("Deploying", "step 1");
  s.PrintChangedStatus("Deploying", "step 1");
  s.PrintChangedStatus("READY", "");
  EXPECT_EQ(out.str(), "=> Deploying\n=> Deploying: step 1\n=> READY\n");
}

TEST(StatusTest, ReprintAndPrintDoNotRemember) {
  io::StringWriter out;
  statusprint::Status s(out);
  // Nothing has been remembered yet, so the empty pair prints as "=> " with its trailing space.
  s.ReprintStatus();
  s.PrintStatus("PACKING", "");
  s.PrintChangedStatus("PACKING", "");  // PrintStatus did not remember it
  s.ReprintStatus();
  EXPECT_EQ(out.str(), "=> \n=> PACKING\n=> PACKING\n=> PACKING\n");
}

TEST(StatusTest, ServerTextsShowTheirControlCharactersEscaped) {
  io::StringWriter out;
  statusprint::Status s(out);
  s.PrintStatus("READY\x1b[2J", "");
  // The line break inside the detail becomes \x0d\x0a, so one status still takes one line.
  s.PrintChangedStatus("FAILED", "build \x1b]0;owned\x07 failed\r\nnext");
  EXPECT_EQ(out.str(),
            "=> READY\\x1b[2J\n=> FAILED: build \\x1b]0;owned\\x07 failed\\x0d\\x0anext\n");
  // The bytes c2 9b are the UTF-8 form of one control character, U+009B, and are shown as one
  // escape, not two.
  EXPECT_EQ(statusprint::FormatAttributes({{"k\x7f", "v\xc2\x9b"}}), "[k\\x7f: v\\u009b]");
}

}  // namespace
