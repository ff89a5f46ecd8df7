/*
 * Backs the timer interface with a single-shot Qt timer and the steady clock; wait() turns the
 * callback form of start() into something a coroutine can await.
 */
#include "features/practice_screen/support/practice_timers.h"

#include <QPointer>
#include <QTimer>

#include "core/completion.h"
#include "ui/widgets/ko_guard.h"

QCoro::Task<void> PracticeTimers::wait(std::chrono::milliseconds delay) {
  Completion<void> done;
  // The handle stays in the coroutine frame until the completion fires, because dropping it would
  // cancel the timer and the wait would not finish.
  std::unique_ptr<PracticeTimer> timer = start(delay, [done]() mutable { done.complete(); });
  co_await done;
}

namespace {

class QtPracticeTimer : public PracticeTimer {
 public:
  QtPracticeTimer(std::chrono::milliseconds delay, std::function<void()> callback) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    // The connection belongs to the member timer_, so it ends together with the object whose this
    // it captures.
    QObject::connect(&timer_, &QTimer::timeout, [this, callback = std::move(callback)] {
      fired_ = true;
      koRunGuarded(callback, "practice timer");
    });
    timer_.start(delay);
  }
  void cancel() override { timer_.stop(); }
  bool pending() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  bool fired_ = false;
};

class SteadyPracticeTimers : public PracticeTimers {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<PracticeTimer> start(std::chrono::milliseconds delay, std::function<void()> callback) override {
    return std::make_unique<QtPracticeTimer>(delay, std::move(callback));
  }
};

}  // namespace

std::shared_ptr<PracticeTimers> makeSteadyPracticeTimers() { return std::make_shared<SteadyPracticeTimers>(); }
