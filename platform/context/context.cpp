#include "platform/context/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/task/task.h"

namespace context {

class State : public std::enable_shared_from_this<State> {
 public:
  std::mutex mu;
  std::condition_variable cv;
  errors::Error err;
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 1;
  bool never_done = false;
  Context::Registration parent_reg;
  bool timer_stop = false;
  task::Task timer;  // after what its cancel step uses

  // The callback running now, and on which thread, so that dropping its
  // registration elsewhere waits until it has returned.
  uint64_t running_id = 0;
  std::thread::id running_thread;

  void Finish(errors::Error e) {
    std::unique_lock lock(mu);
    if (err) return;
    err = std::move(e);
    cv.notify_all();
    while (!callbacks.empty()) {
      auto it = callbacks.begin();
      running_id = it->first;
      running_thread = std::this_thread::get_id();
      std::function<void()> f = std::move(it->second);
      callbacks.erase(it);
      lock.unlock();
      f();
      lock.lock();
      running_id = 0;
      cv.notify_all();
    }
  }

  // The timer holds no reference: the last one may go on the timer itself,
  // which the task then leaves to end.
  ~State() { timer.Stop(); }
};

namespace {

errors::Error Canceled() {
  static const errors::Error e = errors::Error::Make<CanceledError>();
  return e;
}
errors::Error DeadlineExceeded() {
  static const errors::Error e = errors::Error::Make<DeadlineExceededError>();
  return e;
}

std::shared_ptr<State> BackgroundState() {
  static const std::shared_ptr<State> s = [] {
    auto st = std::make_shared<State>();
    st->never_done = true;
    return st;
  }();
  return s;
}

}  // namespace

Context::Context() : s_(BackgroundState()) {}

Context Background() { return Context(BackgroundState()); }

errors::Error Context::Err() const {
  {
    std::lock_guard lock(s_->mu);
    if (s_->err || !s_->deadline || std::chrono::steady_clock::now() < *s_->deadline) {
      return s_->err;
    }
  }
  // Past the deadline while the timer has not fired yet: end it now, so no
  // caller ever sees a live context after its deadline.
  s_->Finish(DeadlineExceeded());
  std::lock_guard lock(s_->mu);
  return s_->err;
}

std::optional<std::chrono::steady_clock::time_point> Context::Deadline() const {
  std::lock_guard lock(s_->mu);
  return s_->deadline;
}

bool Context::WaitFor(std::chrono::steady_clock::duration timeout) const {
  std::unique_lock lock(s_->mu);
  return s_->cv.wait_for(lock, timeout, [&] { return static_cast<bool>(s_->err); });
}

void Context::Wait() const {
  std::unique_lock lock(s_->mu);
  s_->cv.wait(lock, [&] { return static_cast<bool>(s_->err); });
}

Context::Registration& Context::Registration::operator=(Registration&& o) noexcept {
  if (this != &o) {
    Registration tmp(std::move(*this));
    s_ = std::move(o.s_);
    id_ = o.id_;
  }
  return *this;
}

Context::Registration::~Registration() {
  if (!s_) return;
  std::unique_lock lock(s_->mu);
  s_->callbacks.erase(id_);
  // A callback that is running on another thread finishes before this
  // registration is gone.
  s_->cv.wait(lock, [&] {
    return s_->running_id != id_ || s_->running_thread == std::this_thread::get_id();
  });
}

Context::Registration Context::OnDone(std::function<void()> f) const {
  if (s_->never_done) return Registration();
  {
    std::lock_guard lock(s_->mu);
    if (!s_->err) {
      uint64_t id = s_->next_id++;
      s_->callbacks.emplace(id, std::move(f));
      return Registration(s_, id);
    }
  }
  f();
  return Registration();
}

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto s = std::make_shared<State>();
  s->deadline = parent.Deadline();
  std::weak_ptr<State> weak = s;
  std::weak_ptr<State> parent_weak = parent.state();
  s->parent_reg = parent.OnDone([weak, parent_weak] {
    auto st = weak.lock();
    auto p = parent_weak.lock();
    if (st && p) st->Finish(Context(p).Err());
  });
  CancelFunc cancel = [weak] {
    if (auto st = weak.lock()) st->Finish(Canceled());
  };
  return {Context(s), cancel};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent,
                                           std::chrono::steady_clock::duration timeout) {
  auto [ctx, cancel] = WithCancel(parent);
  auto s = ctx.state();
  auto when = std::chrono::steady_clock::now() + timeout;
  {
    std::lock_guard lock(s->mu);
    if (!s->deadline || when < *s->deadline) s->deadline = when;
  }
  if (timeout <= std::chrono::steady_clock::duration::zero()) {
    s->Finish(DeadlineExceeded());
    return {ctx, cancel};
  }
  std::weak_ptr<State> weak = s;
  State* raw = s.get();
  auto started = s->timer.Start(
      "the deadline timer",
      [weak, raw, when] {
        {
          std::unique_lock lock(raw->mu);
          raw->cv.wait_until(lock, when,
                             [&] { return raw->timer_stop || static_cast<bool>(raw->err); });
          if (raw->timer_stop || raw->err) return;
        }
        if (auto st = weak.lock()) st->Finish(DeadlineExceeded());
      },
      [raw] {
        {
          std::lock_guard lock(raw->mu);
          raw->timer_stop = true;
        }
        raw->cv.notify_all();
      });
  // A deadline nobody can keep ends the context at once, with the reason.
  if (started) s->Finish(std::move(started));
  return {ctx, cancel};
}

}  // namespace context
