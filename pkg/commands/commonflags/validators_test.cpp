/*
 * Feeds inputs to the three validators through one table and checks acceptance, then the error
 * texts and the mask.
 */
#include "pkg/commands/commonflags/validators.h"

#include <gtest/gtest.h>

namespace commonflags {
namespace {

TEST(ValidatorsTest, AcceptAndRefuse) {
  auto non_empty = NewNonEmptyRequired("required");
  auto email = NewRequiredEmail("required");
  auto expected = NewExpectedInput("s3cret", "you need to type the same password twice");
  struct {
    const char* what;
    // A reference to one of the validators above, which therefore have to live as long as the
    // table.
    const prompt::Validator& v;
    std::string input;
    bool ok;
  } cases[] = {
      {"non-empty: three blanks", non_empty, "   ", false},
      {"non-empty: empty", non_empty, "", false},
      {"non-empty: a tab is not a blank", non_empty, "\t", true},
      {"non-empty: text between blanks", non_empty, "  a ", true},
      {"email: no at sign", email, "ab", false},
      {"email: blanks", email, "  ", false},
      {"email: at sign after text", email, "a@b", true},
      {"email: nothing else is checked", email, "x@", true},
      {"expected: same", expected, "s3cret", true},
      {"expected: trailing blank", expected, "s3cret ", false},
      {"expected: other case", expected, "S3cret", false},
  };
  for (const auto& c : cases) {
    errors::Error err = c.v(c.input);
    // An empty error is acceptance, so !err is compared with ok.
    EXPECT_EQ(!err, c.ok) << c.what;
  }
  // ab is not blank and fails on the missing @, so this message comes from the second check.
  EXPECT_EQ(email("ab").message(), "required");
  EXPECT_EQ(expected("x").message(), "you need to type the same password twice");
  EXPECT_EQ(PasswordMask, '*');
}

}  // namespace
}  // namespace commonflags
