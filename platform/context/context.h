// Cancellation and deadlines handed down a call chain. A Context is a cheap
// handle; copies share state. Background() is never cancelled.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/errors/error.h"

namespace context {

class State;

class Context {
 public:
  // Same as Background().
  Context();

  // Empty error while live; "context canceled" or "context deadline
  // exceeded" once done (or why a deadline could not be kept).
  errors::Error Err() const;
  bool IsDone() const { return static_cast<bool>(Err()); }
  std::optional<std::chrono::steady_clock::time_point> Deadline() const;

  // Blocks until done or until the timeout passes; true when done.
  bool WaitFor(std::chrono::steady_clock::duration timeout) const;
  // Blocks until done. Never returns for Background().
  void Wait() const;

  // Runs f once when the context ends (at once if it already has). The
  // returned handle unregisters f when destroyed; f never runs after that.
  class Registration {
   public:
    Registration() = default;
    Registration(std::shared_ptr<State> s, uint64_t id) : s_(std::move(s)), id_(id) {}
    Registration(Registration&& o) noexcept : s_(std::move(o.s_)), id_(o.id_) {}
    Registration& operator=(Registration&& o) noexcept;
    ~Registration();

   private:
    std::shared_ptr<State> s_;
    uint64_t id_ = 0;
  };
  [[nodiscard]] Registration OnDone(std::function<void()> f) const;

  const std::shared_ptr<State>& state() const { return s_; }
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}

 private:
  std::shared_ptr<State> s_;
};

class CanceledError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "context canceled"; }
};
class DeadlineExceededError : public errors::ErrorBase {
 public:
  std::string Text() const override { return "context deadline exceeded"; }
};

Context Background();

using CancelFunc = std::function<void()>;
// A child that ends when cancel is called or the parent ends.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// A child that also ends when the timeout passes. Where no thread can be
// had to keep the deadline, it ends at once with an error saying so.
std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                           std::chrono::steady_clock::duration timeout);

}  // namespace context
