#pragma once
// Progress of one (section, speed) pair: level 0 (not marked), 1 or 2.
#include <cstdint>
#include <optional>

#include <QString>

#include "core/json/json.h"

class ProgressCell {
 public:
  ProgressCell(QString slotId, double speed, std::int64_t level)
      : slotId_(std::move(slotId)), speed_(speed), level_(level) {}

  // "slotId" default "", "speed" default 1.0, "level" default 0 and clamped into 0..2.
  static ProgressCell fromJson(const Json &json);
  Json toJson() const;
  ProgressCell copyWith(std::optional<std::int64_t> level) const {
    return ProgressCell(slotId_, speed_, level.value_or(level_));
  }

  const QString &slotId() const { return slotId_; }
  double speed() const { return speed_; }
  std::int64_t level() const { return level_; }

  bool operator==(const ProgressCell &) const = default;

 private:
  QString slotId_;
  double speed_;
  std::int64_t level_;
};
