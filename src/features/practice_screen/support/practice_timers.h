#pragma once
// The practice screen's sense of time: a steady clock for throttles and one-shot
// timers for the status message, the progress save and the countdown. Behind an
// interface so tests drive time by hand.
#include <chrono>
#include <functional>
#include <memory>

#include <QCoroTask>

class PracticeTimer {
 public:
  virtual ~PracticeTimer() = default;
  // After cancel the callback never runs.
  virtual void cancel() = 0;
  // Not yet fired and not cancelled.
  virtual bool pending() const = 0;
};

class PracticeTimers {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~PracticeTimers() = default;
  virtual TimePoint now() const = 0;
  // Runs `callback` once, from the event loop, after `delay`. Dropping the handle
  // cancels the timer.
  virtual std::unique_ptr<PracticeTimer> start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;

  // Completes after `delay` (through start()).
  QCoro::Task<void> wait(std::chrono::milliseconds delay);
};

// QTimer and std::chrono::steady_clock.
std::shared_ptr<PracticeTimers> makeSteadyPracticeTimers();
