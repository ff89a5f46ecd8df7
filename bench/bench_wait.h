#pragma once
// Waiting in the benchmarks: the event loop runs while a task or a condition is awaited.
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCoroTask>

namespace bench_wait {

// Runs the task to its end (or the time-out); false when it failed or did not end.
template <typename T>
bool finish(QCoro::Task<T> task, int timeoutMs = 120000) {
  bool done = false;
  bool ok = true;
  auto runner = [](QCoro::Task<T> t, bool *d, bool *k) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (const std::exception &e) {
      std::printf("  failed: %s\n", e.what());
      *k = false;
    }
    *d = true;
  }(std::move(task), &done, &ok);
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  return done && ok;
}

inline bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 60000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

}  // namespace bench_wait
