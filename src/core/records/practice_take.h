#pragma once
// A follow take: a self-recording made while a section of a pack's reference video played,
// with what is needed to map reference time to take time.
#include <chrono>
#include <cstdint>
#include <optional>

#include <QString>

#include "core/time/local_date_time.h"
#include "core/time/recording_alignment.h"
#include "core/time/time_mapping.h"

class PracticeTake {
 public:
  // All fields in declaration order; the last four have their defaults.
  struct Fields {
    QString id{};
    QString packId{};
    QString videoPath{};
    QString referencePath{};
    LocalDateTime createdAt{};
    std::int64_t referenceStartMs = 0;
    std::int64_t referenceEndMs = 0;
    double referenceSpeed = 1.0;
    bool referenceMirrored = false;
    bool selfieMirrored = false;
    bool alignmentEstimated = true;
    bool alignmentKnown = true;
    double manualOffsetSec = 0.0;
    std::optional<RecordingAlignment> alignment{};
    bool operator==(const Fields &) const = default;
  };

  // std::invalid_argument "Invalid take metadata" when the id is not made of ASCII letters,
  // digits, "_" and "-", referenceStartMs < 0, referenceEndMs < referenceStartMs, the speed is
  // not finite and positive, manualOffsetSec is not finite, the alignment's speed differs by
  // more than 0.001, or the time mapping has no 64-bit value.
  explicit PracticeTake(Fields fields);

  // Parameters in name order; a value not given keeps the old one. The copy is checked again.
  struct Changes {
    std::optional<RecordingAlignment> alignment{};
    std::optional<bool> alignmentEstimated{};
    std::optional<double> manualOffsetSec{};
    std::optional<std::int64_t> referenceEndMs{};
    std::optional<bool> referenceMirrored{};
    std::optional<QString> referencePath{};
    std::optional<bool> selfieMirrored{};
    std::optional<QString> videoPath{};
  };
  PracticeTake copyWith(const Changes &changes) const;

  // The alignment's take-file time of the section start, or 0 without an alignment.
  std::int64_t automaticOffsetUs() const;
  // Reference time to take time: scale 1 / speed, offset -start / speed + automaticOffsetUs.
  TimeMapping mapping() const;
  // Take position of reference position p (mapped only when alignmentKnown) plus the manual
  // offset rounded to whole milliseconds (clamped to the 64-bit range).
  std::chrono::microseconds mappedPosition(std::chrono::microseconds referencePosition) const;

  const Fields &fields() const { return f_; }
  const QString &id() const { return f_.id; }
  const QString &packId() const { return f_.packId; }
  const QString &videoPath() const { return f_.videoPath; }
  const QString &referencePath() const { return f_.referencePath; }
  const LocalDateTime &createdAt() const { return f_.createdAt; }
  std::int64_t referenceStartMs() const { return f_.referenceStartMs; }
  std::int64_t referenceEndMs() const { return f_.referenceEndMs; }
  double referenceSpeed() const { return f_.referenceSpeed; }
  bool referenceMirrored() const { return f_.referenceMirrored; }
  bool selfieMirrored() const { return f_.selfieMirrored; }
  bool alignmentEstimated() const { return f_.alignmentEstimated; }
  bool alignmentKnown() const { return f_.alignmentKnown; }
  double manualOffsetSec() const { return f_.manualOffsetSec; }
  const std::optional<RecordingAlignment> &alignment() const { return f_.alignment; }

  bool operator==(const PracticeTake &) const = default;

 private:
  Fields f_;
  // Worked out once the rules pass.
  std::int64_t automaticOffsetUs_ = 0;
  std::int64_t mappingOffsetUs_ = 0;
  std::int64_t manualOffsetUs_ = 0;  // whole milliseconds
};
