/*
 * Builds the failures that record validation reports and keeps the table of named formats behind
 * them. Field tests return either no error or one ValidationError; Nested and Element add the
 * position of a failure inside its parent, and Composite gathers a record's failures into the
 * single error returned. FormatOf is the link to the registry, using the caller's or else the
 * shared default.
 */
#include "ostrel/models/validation.h"

#include <fmt/format.h>

#include "ostrel/models/datetime.h"
#include "ostrel/models/duration.h"
#include "platform/strconv/quote.h"

namespace ostrel::models {

namespace {

std::string Normalize(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c != '-') out += c;
  }
  return out;
}

}  // namespace

void FormatRegistry::Add(std::string_view name, Test test) {
  std::lock_guard lock(mu_);
  // Adding a name again replaces its test, also when the two spellings differ only in hyphens.
  tests_[Normalize(name)] = std::move(test);
}

bool FormatRegistry::ContainsName(std::string_view name) const {
  std::lock_guard lock(mu_);
  return tests_.find(Normalize(name)) != tests_.end();
}

bool FormatRegistry::Validates(std::string_view name, std::string_view text) const {
  // The test is copied under the lock and run after its release. A slow test then does not hold up
  // other threads, and one that calls back into the registry does not deadlock on the
  // non-recursive mutex.
  Test test;
  {
    std::lock_guard lock(mu_);
    auto it = tests_.find(Normalize(name));
    if (it == tests_.end()) return false;
    test = it->second;
  }
  return test(text);
}

const FormatRegistry& FormatRegistry::Default() {
  // Built once, on first use, and never deleted, so it stays usable while other static objects are
  // being destroyed.
  static const FormatRegistry* registry = [] {
    auto* r = new FormatRegistry;
    r->Add("date-time", IsDateTimeFormat);
    r->Add("duration", [](std::string_view s) { return ReadDuration(s).ok(); });
    return r;
  }();
  return *registry;
}

std::string CompositeError::Text() const {
  std::string out(message());
  out += ':';
  for (const auto& f : failures_) {
    out += '\n';
    out += f.message();
  }
  return out;
}

namespace validate {

errors::Error Required(std::string_view name, std::string_view in, bool present) {
  if (present) return {};
  return errors::Error::Make<ValidationError>(kRequiredCode, std::string(name), std::string(in),
                                              fmt::format("{} in {} is required", name, in));
}

errors::Error FormatOf(std::string_view name, std::string_view in, std::string_view format,
                       std::string_view text, const FormatRegistry* formats) {
  const FormatRegistry& reg = formats ? *formats : FormatRegistry::Default();
  // Asked first because Validates answers false both for an unknown name and for a refused text,
  // and the two need different messages.
  if (!reg.ContainsName(format)) {
    return errors::Error::Make<ValidationError>(kInvalidTypeCode, "", "",
                                                fmt::format("{} is an invalid type name", format));
  }
  if (reg.Validates(format, text)) return {};
  return errors::Error::Make<ValidationError>(
      kInvalidTypeCode, std::string(name), std::string(in),
      fmt::format("{} in {} must be of type {}: {}", name, in, format, strconv::Quote(text)),
      std::string(text));
}

errors::Error Enum(std::string_view name, std::string_view in, std::string_view value,
                   std::span<const std::string_view> allowed) {
  for (auto a : allowed) {
    if (a == value) return {};
  }
  std::vector<std::string> values(allowed.begin(), allowed.end());
  return errors::Error::Make<ValidationError>(
      kEnumCode, std::string(name), std::string(in),
      fmt::format("{} in {} should be one of [{}]", name, in, fmt::join(values, " ")),
      std::string(value), values);
}

// For example, " in body should be one of [stable switching]" with the key "stage" becomes "stage
// in body should be one of [stable switching]". A failure that already has a name, or a composite,
// keeps its text. The failure is rebuilt because ValidationError has no setters.
errors::Error Nested(errors::Error err, std::string_view key) {
  if (!err || !err.Is<ValidationError>()) return err;
  const auto* v = static_cast<const ValidationError*>(err.get());
  if (!v->name().empty()) return err;
  return errors::Error::Make<ValidationError>(v->code(), std::string(key), v->in(),
                                              std::string(key) + v->message(), v->value(),
                                              v->values());
}

errors::Error Element(errors::Error err, std::string_view key, size_t index) {
  return Nested(std::move(err), fmt::format("{}.{}", key, index));
}

errors::Error Composite(std::vector<errors::Error> failures) {
  if (failures.empty()) return {};
  return errors::Error::Make<CompositeError>(std::move(failures));
}

}  // namespace validate

}  // namespace ostrel::models
