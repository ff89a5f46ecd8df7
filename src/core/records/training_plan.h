#pragma once
// A saved training run: sections in run order, passes per section, rest between passes and a
// speed increase per repeat.
#include <cstdint>

#include <QStringList>

#include "core/json/json.h"

class TrainingPlan {
 public:
  // std::invalid_argument "Invalid training plan" when slotIds is empty or holds an id twice,
  // repeats is outside 1..10, restSeconds outside 0..30 or speedStep not finite in [0, 0.25].
  TrainingPlan(QStringList slotIds, std::int64_t repeats, std::int64_t restSeconds, double speedStep);

  // All four keys required; JsonReadError on a missing or mistyped key.
  static TrainingPlan fromJson(const Json &json);
  Json toJson() const;

  const QStringList &slotIds() const { return slotIds_; }
  std::int64_t repeats() const { return repeats_; }
  std::int64_t restSeconds() const { return restSeconds_; }
  double speedStep() const { return speedStep_; }

  bool operator==(const TrainingPlan &) const = default;

 private:
  QStringList slotIds_;
  std::int64_t repeats_;
  std::int64_t restSeconds_;
  double speedStep_;
};
