#pragma once
// Runs a QCoro task to its end in a nested event loop and hands back its value or
// rethrows its exception. (QCoro's own waitFor never returns when the task throws.)
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoroTask>

namespace fixtures {

namespace detail {
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done) {
  try {
    value->emplace(co_await std::move(task));
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr *error, bool *done) {
  try {
    co_await std::move(task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}
inline void spin(const bool &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done) {
    if (clock.elapsed() > timeoutMs) {
      throw std::runtime_error("task did not finish in time");
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
}
}  // namespace detail

template <typename T>
T runTask(QCoro::Task<T> task, int timeoutMs = 60000) {
  bool done = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    auto runner = detail::captureVoid(std::move(task), &error, &done);
    detail::spin(done, timeoutMs);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> value;
    auto runner = detail::capture<T>(std::move(task), &value, &error, &done);
    detail::spin(done, timeoutMs);
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
}

// Lets the event loop run for the given time (timers, process signals, worker results).
inline void pumpEvents(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
}

// Runs events until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace fixtures
