/*
 * Checks how errors are built, worded and searched, and how Result carries either a value or an
 * error. Two local error types, one derived from the other, make the difference visible between
 * the exact match of Is and the search of As, which follows causes and accepts subclasses.
 */
#include "platform/errors/error.h"

#include <gtest/gtest.h>

#include "platform/errors/result.h"

namespace {

using errors::Error;
using errors::Result;

// Carries a number as typed data, so a test can show that As hands back the original object and
// not just its text.
class CodeError : public errors::ErrorBase {
 public:
  explicit CodeError(int code) : code_(code) {}
  std::string Text() const override { return fmt::format("code {}", code_); }
  int code() const { return code_; }

 private:
  int code_;
};

// Adds nothing but a different dynamic type, which is what separates the typeid comparison in Is
// from the dynamic_cast in As.
class SubCodeError : public CodeError {
 public:
  using CodeError::CodeError;
};

TEST(ErrorTest, WrappingBuildsPhraseColonCause) {
  Error base = errors::New("corrupt identity state");
  Error e = errors::Wrap(errors::Wrap(base, "failed to load identities state"),
                         "failed to initialize identities");
  EXPECT_EQ(e.message(),
            "failed to initialize identities: failed to load identities state: "
            "corrupt identity state");
  EXPECT_EQ(e.cause().cause().message(), "corrupt identity state");
  // The innermost error has no cause, so a walk along the chain ends with an empty Error.
  EXPECT_FALSE(e.cause().cause().cause());
  // Wrapping nothing is nothing.
  EXPECT_FALSE(errors::Wrap(Error(), "phrase"));
  EXPECT_EQ(Error().message(), "");
}

TEST(ErrorTest, FormatArgumentsAreDataNotFormats) {
  // The argument holds "{}" and "%s" on purpose: they must come out unchanged, also when the
  // finished text is wrapped again below.
  Error e = errors::Errorf("failed to load {}", "/tmp/{}%s");
  EXPECT_EQ(e.message(), "failed to load /tmp/{}%s");
  EXPECT_EQ(errors::Wrapf(e, "step {}", 2).message(), "step 2: failed to load /tmp/{}%s");
}

TEST(ErrorTest, IsMatchesOnlyTheExactTypeAndAsLooksThroughCauses) {
  Error direct = Error::Make<CodeError>(3);
  Error wrapped = errors::Wrap(direct, "run");
  Error sub = Error::Make<SubCodeError>(4);
  // Has the same text as the typed error but another type, so a match by wording would be caught.
  Error lookalike = errors::New("code 3");

  EXPECT_TRUE(direct.Is<CodeError>());
  EXPECT_FALSE(wrapped.Is<CodeError>());
  EXPECT_FALSE(sub.Is<CodeError>());
  EXPECT_FALSE(lookalike.Is<CodeError>());
  EXPECT_FALSE(Error().Is<CodeError>());

  ASSERT_NE(wrapped.As<CodeError>(), nullptr);
  EXPECT_EQ(wrapped.As<CodeError>()->code(), 3);
  ASSERT_NE(sub.As<CodeError>(), nullptr);
  EXPECT_EQ(sub.As<CodeError>()->code(), 4);
  EXPECT_EQ(lookalike.As<CodeError>(), nullptr);
  EXPECT_EQ(wrapped.message(), "run: code 3");

  // The text already mentions the code, so it must not gain a ": code 3" at the end, while the
  // typed cause stays reachable.
  Error caused = errors::WithCause("could not run (code 3)", direct);
  EXPECT_EQ(caused.message(), "could not run (code 3)");
  ASSERT_NE(caused.As<CodeError>(), nullptr);
  EXPECT_FALSE(caused.Is<CodeError>());
}

TEST(ResultTest, HoldsValueOrError) {
  // The return type is spelled out because the two returns have different types, and both convert
  // to Result.
  auto parse = [](int x) -> Result<std::string> {
    if (x < 0) return errors::New("negative");
    return std::to_string(x);
  };
  auto good = parse(7);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "7");
  EXPECT_EQ(good->size(), 1u);
  EXPECT_FALSE(good.error());

  auto bad = parse(-1);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "negative");

  // A move-only value can leave a Result only through the rvalue overload of value(), hence the
  // std::move.
  Result<std::unique_ptr<int>> moved = std::make_unique<int>(5);
  std::unique_ptr<int> p = std::move(moved).value();
  EXPECT_EQ(*p, 5);
}

}  // namespace
