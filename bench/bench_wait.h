#pragma once
// Waiting in the benchmarks: the event loop runs while a task or a condition is awaited.
// It sleeps until an event comes, as the app's own loop does: a loop that polls would
// count a busy core of its own in every CPU figure.
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QCoroTask>

namespace bench_wait {

// Handles the events that come, sleeping while none do; the timer bounds each sleep so
// that a time-out is seen. (The overload of processEvents with a time never sleeps.)
class Waiter {
 public:
  Waiter() {
    wake_.setInterval(5);
    wake_.start();
  }
  void handleEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

 private:
  QTimer wake_;
};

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
  Waiter waiter;
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < timeoutMs) waiter.handleEvents();
  return done && ok;
}

inline bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 60000) {
  Waiter waiter;
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    waiter.handleEvents();
  }
  return true;
}

}  // namespace bench_wait
