/*
 * Makes the training run's decisions from plain values, without touching the player or storing
 * anything. The usable sections and a plan become steps, which fill a TrainingQueue. During the
 * run a snapshot of the player decides whether a pass is over. The plan panel's choices are
 * converted from a stored plan and back.
 */
#include "features/practice_screen/training/training_run.h"

#include <algorithm>

#include "core/playback_speed.h"

QList<PracticeSlot> usableTrainingSlots(const QList<PracticeSlot> &sections, std::int64_t durationMs) {
  QList<PracticeSlot> usable;
  for (const PracticeSlot &slot : sections) {
    // B may equal the duration. A duration of 0 admits no section, as A and B cannot both fit.
    if (slot.aMs() && slot.bMs() && *slot.aMs() >= 0 && *slot.aMs() < *slot.bMs() && *slot.bMs() <= durationMs) {
      usable.append(slot);
    }
  }
  return usable;
}

QList<TrainingStep> trainingSteps(const TrainingPlan &plan, const QList<PracticeSlot> &usable, double fallbackSpeed) {
  QList<TrainingStep> steps;
  for (const QString &id : plan.slotIds()) {
    const auto found = std::find_if(usable.begin(), usable.end(), [&](const PracticeSlot &s) { return s.id() == id; });
    // A plan id without a usable section yields no step; the list is then shorter than the plan
    // and TrainingQueue's constructor throws.
    if (found == usable.end()) continue;
    const double speed = found->speed() ? playbackSpeedOrNormal(*found->speed()) : fallbackSpeed;
    steps.append(TrainingStep(found->name(), *found->aMs(), *found->bMs(), speed));
  }
  return steps;
}

QString trainingChipLabel(const TrainingQueue *queue, bool resting) {
  if (!queue) return QStringLiteral("串段练习");
  QString label = QStringLiteral("结束串练 · ") + queue->currentStep().name() + QStringLiteral(" · 第 ") +
                  QString::number(queue->repeatIndex() + 1) + QStringLiteral("/") +
                  QString::number(queue->plan().repeats()) + QStringLiteral(" 遍");
  if (resting) label += QStringLiteral(" · 休息中");
  return label;
}

bool stoppedAtEnd(const TrainingTickView &v) {
  return v.wasPlaying && !v.playing && !v.transitioning && v.durationMs > 0 && v.positionMs >= v.durationMs;
}

bool passEnded(const TrainingTickView &v, std::int64_t stepEndMs) {
  // With B and duration both 10000, a player that stopped by itself at 10000 ends the pass, while
  // one paused at 9000 does not.
  if (!v.playing && !stoppedAtEnd(v)) return false;
  return v.positionMs >= stepEndMs;
}

TrainingPlanChoices TrainingPlanChoices::initial(const QList<PracticeSlot> &sections, const std::optional<TrainingPlan> &plan) {
  TrainingPlanChoices c;
  if (plan) {
    c.selected = std::set<QString>(plan->slotIds().begin(), plan->slotIds().end());
    c.repeats = int(plan->repeats());
    c.restSeconds = int(plan->restSeconds());
    // Only whether the speed rises is kept; plan() then writes kTrainingSpeedStep.
    c.increase = plan->speedStep() > 0;
  } else {
    for (const PracticeSlot &slot : sections) c.selected.insert(slot.id());
  }
  return c;
}

std::optional<TrainingPlan> TrainingPlanChoices::plan(const QList<PracticeSlot> &sections) const {
  QStringList ids;
  // Following the sections gives the ids their order, which the set does not keep, and drops ids
  // without a section.
  for (const PracticeSlot &slot : sections) {
    if (selected.count(slot.id()) && !ids.contains(slot.id())) ids << slot.id();
  }
  if (ids.isEmpty()) return std::nullopt;
  return TrainingPlan(ids, repeats, restSeconds, increase ? kTrainingSpeedStep : 0.0);
}

QList<int> trainingRestChoices(int current) {
  QList<int> values{0, 3, 5, 10, 30};
  // A rest outside the presets stays on offer: 7 gives 0, 3, 5, 7, 10, 30.
  if (!values.contains(current)) values.append(current);
  std::sort(values.begin(), values.end());
  return values;
}
