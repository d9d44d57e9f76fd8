// The values a template sees: null, booleans, numbers, texts and records. A
// record exposes its fields and methods by name as getters, so any C++ type
// can be shown by a template without reflection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace texttemplate {

class Record;

class Value {
 public:
  enum class Kind { kNull, kBool, kInt, kFloat, kString, kRecord };

  Value() = default;
  Value(bool b) : v_(b) {}  // NOLINT
  template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) Value(T n)
      : v_(static_cast<int64_t>(n)) {}                          // NOLINT
  Value(double d) : v_(d) {}                                    // NOLINT
  Value(std::string s) : v_(std::move(s)) {}                    // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}             // NOLINT
  Value(const char* s) : v_(std::string(s)) {}                  // NOLINT
  Value(Record r);                                              // NOLINT
  Value(std::shared_ptr<const Record> r) : v_(std::move(r)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_string() const { return kind() == Kind::kString; }

  bool as_bool() const { return std::get<bool>(v_); }
  int64_t as_int() const { return std::get<int64_t>(v_); }
  double as_float() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  // The record, or nullptr for any other kind.
  const Record* record() const;

  // The default text form: texts as they are, numbers in decimal (floats
  // as FormatFloat), true or false, "<no value>" for null, and a record by
  // its "String" member ("{}" without one).
  std::string Text() const;
  // False for null, false, zero and the empty text; true otherwise.
  bool Truth() const;

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, std::shared_ptr<const Record>>
      v_;
};

// Named members of one value. A getter runs each time the template reads
// the member, so a method is bound as a getter that calls it.
class Record {
 public:
  using Getter = std::function<Value()>;

  Record() = default;
  // A field with a fixed value.
  Record& Set(std::string name, Value value);
  // A field or method computed when read.
  Record& Add(std::string name, Getter getter);
  // Nothing when the record has no member of that name.
  std::optional<Value> Get(std::string_view name) const;

 private:
  std::map<std::string, Getter, std::less<>> members_;
};

// A number in the shortest digits that read back as the same number, with
// an exponent from one million up and below 0.0001: 2, 10.5, 100000, 1e+06,
// 1.5e-05.
std::string FormatFloat(double d);

}  // namespace texttemplate
