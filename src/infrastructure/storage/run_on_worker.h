#pragma once
// Runs blocking work (file copies, fsyncs, big reads) on a worker thread and hands
// its value or its exception back to the awaiting coroutine on the caller's thread.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <QCoroTask>

namespace worker_detail {
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
};
struct VoidOutcome {
  std::exception_ptr error;
};
}  // namespace worker_detail

// fn is copied to the worker; it must own everything it touches.
template <typename F>
auto runOnWorker(F fn) -> QCoro::Task<std::invoke_result_t<F>> {
  using T = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<T>) {
    QFuture<worker_detail::VoidOutcome> future = QtConcurrent::run([fn = std::move(fn)]() mutable {
      worker_detail::VoidOutcome out;
      try {
        fn();
      } catch (...) {
        out.error = std::current_exception();
      }
      return out;
    });
    worker_detail::VoidOutcome out = co_await future;
    if (out.error) std::rethrow_exception(out.error);
  } else {
    QFuture<worker_detail::Outcome<T>> future = QtConcurrent::run([fn = std::move(fn)]() mutable {
      worker_detail::Outcome<T> out;
      try {
        out.value.emplace(fn());
      } catch (...) {
        out.error = std::current_exception();
      }
      return out;
    });
    worker_detail::Outcome<T> out = co_await future;
    if (out.error) std::rethrow_exception(out.error);
    co_return std::move(*out.value);
  }
}
