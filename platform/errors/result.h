// Result<T>: a value or an error.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "platform/errors/error.h"

namespace errors {

// The variant's index is the state: 0 holds a value, 1 an error. The constructors are implicit so
// that a function can return either one directly.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}     // NOLINT
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {  // NOLINT
    // An empty Error here would make a Result that is not ok and yet reports no error.
    assert(std::get<1>(v_) && "a Result made from an error needs an error");
  }
  // Lets a Result<std::string> be returned from a string literal. T and Error themselves are
  // excluded so they go to the constructors above.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
           !std::is_same_v<std::decay_t<U>, Error>) Result(U&& value)
      : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Requires ok(). With asserts compiled out, std::get throws std::bad_variant_access instead.
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  // Moves the value out but leaves the index at 0, so ok() stays true afterwards.
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; empty when this holds a value.
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace errors
