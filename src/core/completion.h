#pragma once
// A one-shot result that coroutines can co_await: set once with a value or an
// exception, awaited by any number of coroutines. Waiters are resumed from the
// event loop (never inside the call that completes it) unless `...Now` is used.
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

template <typename T = void>
class Completion {
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  struct State {
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;
  };

 public:
  Completion() : state_(std::make_shared<State>()) {}

  bool isDone() const { return state_->done; }

  template <typename U = T>
    requires(!std::is_void_v<U>)
  void complete(U value, bool now = false) {
    if (state_->done) return;
    state_->value.emplace(std::move(value));
    finish(now);
  }

  template <typename U = T>
    requires std::is_void_v<U>
  void complete(bool now = false) {
    if (state_->done) return;
    state_->value.emplace(true);
    finish(now);
  }

  void fail(std::exception_ptr error, bool now = false) {
    if (state_->done) return;
    state_->error = std::move(error);
    finish(now);
  }

  struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
      if (state->error) std::rethrow_exception(state->error);
      if constexpr (!std::is_void_v<T>) return *state->value;
    }
  };

  Awaiter operator co_await() const { return Awaiter{state_}; }

 private:
  void finish(bool now) {
    state_->done = true;
    auto waiters = std::exchange(state_->waiters, {});
    for (auto handle : waiters) {
      if (now) {
        handle.resume();
      } else {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
      }
    }
  }

  std::shared_ptr<State> state_;
};
