#pragma once
// The training run through the plan's sections and the progress marks.
#include <memory>
#include <optional>

#include <QString>
#include <QCoroTask>

#include "core/records/dance_pack.h"
#include "features/practice_screen/transport/practice_session.h"

class PracticeScreenState;
class TrainingQueue;

class TrainingPart {
 public:
  explicit TrainingPart(PracticeScreenState &screen);
  ~TrainingPart();
  TrainingPart(const TrainingPart &) = delete;
  TrainingPart &operator=(const TrainingPart &) = delete;

  // The training chip: starts a run through the plan panel, or stops the running one; may throw.
  QCoro::Task<void> configure();
  QCoro::Task<void> openProgressMatrix();
  // Cycles one mark and stores it; the pack as stored afterwards.
  QCoro::Task<DancePack> cycleProgressMark(QString slotId, double speed);

  const TrainingQueue *queue() const { return trainingQueue_.get(); }
  bool resting() const { return trainingResting_; }
  QString label() const;
  // The reference speed from before the running run; none without a run.
  std::optional<double> speedBefore() const;

  // Ends the run. The speed before it comes back unless `restoreSpeed` is false (a speed
  // set by hand replaces it).
  void cancel(bool restoreSpeed = true);
  // The reference tick: a pass that reached its B rests and goes on to the next.
  void tick();
  // The reference was paused: the next tick does not take it for a pass that ended.
  void notePaused() { trainingWasPlaying_ = false; }
  // The screen goes away: a pass under way does not go on.
  void dispose() { ++trainingGeneration_; }

 private:
  QCoro::Task<void> advance();

  PracticeScreenState &screen_;
  std::unique_ptr<TrainingQueue> trainingQueue_;
  std::optional<PracticeSession> sessionBeforeTraining_;
  // The reference speed when the run started; it comes back when the run ends.
  std::optional<double> speedBeforeTraining_;
  bool trainingResting_ = false;
  bool trainingWasPlaying_ = false;
  int trainingGeneration_ = 0;
};
