#pragma once
// The decisions of a training run apart from the screen: which sections may take part,
// the steps of a plan, the chip's label, the tick's end-of-pass check and the plan
// panel's choices.
#include <cstdint>
#include <optional>
#include <set>

#include <QList>
#include <QString>

#include "core/records/practice_slot.h"
#include "core/records/training_plan.h"
#include "features/practice_screen/training/training_queue.h"

// Sections in pack order with 0 <= A < B <= durationMs.
QList<PracticeSlot> usableTrainingSlots(const QList<PracticeSlot> &sections, std::int64_t durationMs);

// One step per plan id, in plan order, from the first usable section with that id; a
// section without a speed takes `fallbackSpeed`, one whose speed no player takes plays
// at normal speed. Ids without a usable section are left
// out (the queue then refuses the plan).
QList<TrainingStep> trainingSteps(const TrainingPlan &plan, const QList<PracticeSlot> &usable, double fallbackSpeed);

// "串段练习", or during a run "结束串练 · name · 第 n/N 遍" with " · 休息中" while resting.
QString trainingChipLabel(const TrainingQueue *queue, bool resting);

// What the tick sees of the reference.
struct TrainingTickView {
  bool wasPlaying = false;
  bool playing = false;
  bool transitioning = false;  // a transport step or a loop return runs
  std::int64_t positionMs = 0;
  std::int64_t durationMs = 0;
};

// Stopped at the end of the media: it played at the last check, it does not now, no
// transition runs, and the position is at or past a known duration.
bool stoppedAtEnd(const TrainingTickView &view);
// The pass is over: the reference plays or stopped at the end, and it reached B.
bool passEnded(const TrainingTickView &view, std::int64_t stepEndMs);

// The plan panel's choices.
struct TrainingPlanChoices {
  std::set<QString> selected;
  int repeats = 2;
  int restSeconds = 0;
  bool increase = false;

  static TrainingPlanChoices initial(const QList<PracticeSlot> &sections, const std::optional<TrainingPlan> &plan);
  // The ticked ids in the order of `sections`; none when no row of `sections` is ticked.
  std::optional<TrainingPlan> plan(const QList<PracticeSlot> &sections) const;
};

// 0, 3, 5, 10, 30 and `current`, each once, ascending.
QList<int> trainingRestChoices(int current);
inline constexpr double kTrainingSpeedStep = 0.05;
