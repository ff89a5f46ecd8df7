/*
 * Steps through a plan pass by pass, all repeats of one section before the next, and derives each
 * pass's speed.
 */
#include "features/practice_screen/training/training_queue.h"

#include <cmath>
#include <stdexcept>

TrainingStep::TrainingStep(QString name, std::int64_t aMs, std::int64_t bMs, double speed)
    : name_(std::move(name)), aMs_(aMs), bMs_(bMs), speed_(speed) {
  if (!(aMs_ >= 0 && aMs_ < bMs_ && std::isfinite(speed_) && speed_ > 0))
    throw std::invalid_argument("Invalid training step");
}

TrainingQueue::TrainingQueue(TrainingPlan plan, QList<TrainingStep> steps)
    : plan_(std::move(plan)), steps_(std::move(steps)) {
  if (steps_.size() != plan_.slotIds().size()) throw std::invalid_argument("Plan references missing slots");
}

double TrainingQueue::speed() const {
  const double s = steps_[stepIndex_].speed();
  // A step at 0.5 with speedStep 0.25 runs at 0.5, 0.75, 1.0 and 1.0; a step at 1.25 stays at
  // 1.25.
  const double v = s + repeatIndex_ * plan_.speedStep();
  if (v < 1.0) return v;
  return s > 1.0 ? s : 1.0;
}

// With 2 steps and 3 repeats, five calls return true; the sixth returns false and the last pass
// stays current.
bool TrainingQueue::advance() {
  if (repeatIndex_ + 1 < plan_.repeats()) {
    ++repeatIndex_;
    return true;
  }
  if (stepIndex_ + 1 >= steps_.size()) return false;
  ++stepIndex_;
  repeatIndex_ = 0;
  return true;
}
