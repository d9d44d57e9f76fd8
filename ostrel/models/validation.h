// Validation of the API records: the named string formats, the failures a
// field test yields, and the composite failure a record's Validate returns.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/error.h"

namespace ostrel::models {

// Failure codes.
inline constexpr int kCompositeErrorCode = 422;
inline constexpr int kInvalidTypeCode = 601;
inline constexpr int kRequiredCode = 602;
inline constexpr int kEnumCode = 606;

// A table of named string formats, each with a test of a text. Names are
// compared with every "-" removed ("date-time" is the entry "datetime").
// Safe to use from several threads.
class FormatRegistry {
 public:
  using Test = std::function<bool(std::string_view)>;

  void Add(std::string_view name, Test test);
  bool ContainsName(std::string_view name) const;
  // False also when the name is missing.
  bool Validates(std::string_view name, std::string_view text) const;

  // The registry with "date-time" and "duration", used when a Validate is
  // given none.
  static const FormatRegistry& Default();

 private:
  mutable std::mutex mu_;
  std::map<std::string, Test, std::less<>> tests_;
};

// One field's failure. Its text is its message.
class ValidationError : public errors::ErrorBase {
 public:
  ValidationError(int code, std::string name, std::string in, std::string message,
                  std::string value = {}, std::vector<std::string> values = {})
      : code_(code),
        name_(std::move(name)),
        in_(std::move(in)),
        message_(std::move(message)),
        value_(std::move(value)),
        values_(std::move(values)) {}

  std::string Text() const override { return message_; }
  int code() const { return code_; }
  // The field's JSON key (with element index, as in "chain.0"); may be empty.
  const std::string& name() const { return name_; }
  const std::string& in() const { return in_; }
  const std::string& message() const { return message_; }
  // For a value outside its enumeration: the value and the allowed values.
  const std::string& value() const { return value_; }
  const std::vector<std::string>& values() const { return values_; }

 private:
  int code_;
  std::string name_, in_, message_, value_;
  std::vector<std::string> values_;
};

// A record's failures, in field order. Text: "validation failure list:"
// and one line per failure.
class CompositeError : public errors::ErrorBase {
 public:
  explicit CompositeError(std::vector<errors::Error> failures) : failures_(std::move(failures)) {}
  std::string Text() const override;
  int code() const { return kCompositeErrorCode; }
  std::string_view message() const { return "validation failure list"; }
  const std::vector<errors::Error>& failures() const { return failures_; }

 private:
  std::vector<errors::Error> failures_;
};

// Field tests. Each returns no error or one ValidationError.
namespace validate {

// 602 "<name> in <in> is required" unless present.
errors::Error Required(std::string_view name, std::string_view in, bool present);
// 601 "<name> in <in> must be of type <format>: <quoted text>", or 601
// "<format> is an invalid type name" when the registry lacks the format.
errors::Error FormatOf(std::string_view name, std::string_view in, std::string_view format,
                       std::string_view text, const FormatRegistry* formats);
// 606 "<name> in <in> should be one of [<allowed>...]" unless `value` is
// one of `allowed` (compared exactly).
errors::Error Enum(std::string_view name, std::string_view in, std::string_view value,
                   std::span<const std::string_view> allowed);

// A nested record's failure under the field `key`: a single failure
// without a name takes the key as its name and in front of its message;
// anything else passes unchanged.
errors::Error Nested(errors::Error err, std::string_view key);
// The same for element `index` of the list `key` ("chain.0").
errors::Error Element(errors::Error err, std::string_view key, size_t index);

// No error for no failures, else one CompositeError.
errors::Error Composite(std::vector<errors::Error> failures);

}  // namespace validate

}  // namespace ostrel::models
