#pragma once
// One running training run: the plan, one step per plan section, and the current pass.
#include <cstdint>

#include <QList>
#include <QString>

#include "core/records/training_plan.h"

// One section of a run (not stored).
class TrainingStep {
 public:
  // std::invalid_argument "Invalid training step" unless 0 <= aMs < bMs and speed finite > 0.
  TrainingStep(QString name, std::int64_t aMs, std::int64_t bMs, double speed);

  const QString &name() const { return name_; }
  std::int64_t aMs() const { return aMs_; }
  std::int64_t bMs() const { return bMs_; }
  double speed() const { return speed_; }

  bool operator==(const TrainingStep &) const = default;

 private:
  QString name_;
  std::int64_t aMs_;
  std::int64_t bMs_;
  double speed_;
};

class TrainingQueue {
 public:
  // std::invalid_argument "Plan references missing slots" unless there is one step per plan id.
  TrainingQueue(TrainingPlan plan, QList<TrainingStep> steps);

  const TrainingPlan &plan() const { return plan_; }
  const QList<TrainingStep> &steps() const { return steps_; }
  int stepIndex() const { return stepIndex_; }
  int repeatIndex() const { return repeatIndex_; }
  const TrainingStep &currentStep() const { return steps_[stepIndex_]; }

  // Speed of the current pass: the step's speed plus one speedStep per repeat, up to 1.0; a
  // step saved faster than 1.0 keeps its own speed.
  double speed() const;
  // Moves to the next pass; false (and no change) when the run is complete.
  bool advance();

 private:
  TrainingPlan plan_;
  QList<TrainingStep> steps_;
  int stepIndex_ = 0;
  int repeatIndex_ = 0;
};
