// Errors are values. An Error is either empty (no error) or refers to an
// immutable error object; copying one is cheap. Each error object has a
// dynamic type that can be tested exactly (Is<T>) or looked for through the
// chain of causes (As<T>).
#pragma once

#include <fmt/core.h>

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace errors {

class Error;

// Base of every error object. Subclasses add typed data (an exit code, a
// server's error record) and may override Text.
class ErrorBase {
 public:
  virtual ~ErrorBase() = default;
  // The whole text, causes included.
  virtual std::string Text() const = 0;
  // The wrapped cause; empty when there is none.
  virtual Error Cause() const;
};

class [[nodiscard]] Error {
 public:
  Error() = default;
  explicit Error(std::shared_ptr<const ErrorBase> p) : p_(std::move(p)) {}

  // Makes an error of type T from T's constructor arguments.
  template <class T, class... Args>
  static Error Make(Args&&... args) {
    return Error(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  // True when this holds an error.
  explicit operator bool() const { return p_ != nullptr; }
  bool ok() const { return p_ == nullptr; }

  // The whole text; empty for no error.
  std::string message() const { return p_ ? p_->Text() : std::string(); }
  Error cause() const;

  // True when the error itself has exactly type T (a wrapper does not count).
  template <class T>
  bool Is() const {
    if (!p_) return false;
    const ErrorBase& e = *p_;
    return typeid(e) == typeid(T);
  }
  // The first error in the chain (this one, then its causes) of type T, or
  // nullptr.
  template <class T>
  const T* As() const;

  const ErrorBase* get() const { return p_.get(); }

 private:
  std::shared_ptr<const ErrorBase> p_;
};

// A plain error with a fixed text.
class SimpleError : public ErrorBase {
 public:
  explicit SimpleError(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

// "phrase: cause".
class WrappedError : public ErrorBase {
 public:
  WrappedError(std::string phrase, Error cause)
      : phrase_(std::move(phrase)), cause_(std::move(cause)) {}
  std::string Text() const override;
  Error Cause() const override { return cause_; }
  const std::string& phrase() const { return phrase_; }

 private:
  std::string phrase_;
  Error cause_;
};

// An error with a text of its own that keeps its cause attached, so As<T>
// still finds a typed error beneath it ("%w" in the middle of a sentence).
class CausedError : public ErrorBase {
 public:
  CausedError(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  Error Cause() const override;

 private:
  std::string text_;
  Error cause_;
};

inline Error ErrorBase::Cause() const { return Error(); }
inline Error Error::cause() const { return p_ ? p_->Cause() : Error(); }

template <class T>
const T* Error::As() const {
  for (Error e = *this; e; e = e.cause()) {
    if (auto* t = dynamic_cast<const T*>(e.get())) return t;
  }
  return nullptr;
}

// An error with the given text.
Error New(std::string text);

// An error whose text is made with a fixed format. Outside text goes in as an
// argument, never as the format.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return New(fmt::format(format, std::forward<Args>(args)...));
}

// "phrase: cause". Wrapping no error gives no error.
Error Wrap(Error cause, std::string phrase);

// An error of the given text with cause attached beneath it; the cause's
// text is not added (the text usually holds it already).
Error WithCause(std::string text, Error cause);

template <class... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> format, Args&&... args) {
  return Wrap(std::move(cause), fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace errors
