#pragma once
// A pack: one reference video of the local library with everything saved about it.
// Immutable; every change is a copy (copyWith, cycleProgress).
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

#include "core/json/json.h"
#include "core/time/local_date_time.h"
#include "core/records/video_focus.h"
#include "core/records/pack_angle.h"
#include "core/records/pack_beats.h"
#include "core/records/practice_slot.h"
#include "core/records/progress_cell.h"
#include "core/records/training_plan.h"
#include "core/records/practice_annotation.h"

class DancePack {
 public:
  // All fields, in declaration order. Build with designated initializers.
  struct Fields {
    QString id{};
    QString title{};
    QString videoPath{};
    LocalDateTime createdAt{};
    std::optional<LocalDateTime> updatedAt{};
    QList<PracticeSlot> practiceSlots{};  // "slots" in the stored object
    double lastSpeed = 1.0;
    std::int64_t preparationSeconds = 0;
    std::int64_t lastPositionMs = 0;
    QString lastLoopMode = QStringLiteral("auto");
    bool muted = false;
    bool mirrorDefault = false;
    std::optional<QString> lastSlotId{};
    std::optional<QString> lastFollowRecordingPath{};
    std::optional<QString> compareVideoPath{};
    std::optional<QString> compareTakeId{};
    double compareOffsetSec = 0.0;
    QString compareListen = QStringLiteral("left");
    std::optional<QString> coverPath{};
    QStringList tags{};
    PackBeats beats{};
    QList<PackAngle> angles{};
    std::optional<QString> activeAngleId{};
    QList<ProgressCell> progressMarks{};
    QList<PracticeAnnotation> annotations{};
    std::optional<TrainingPlan> trainingPlan{};
    VideoFocusMap videoFocus{};
    std::optional<QString> motionDatasetPath{};
    std::optional<QString> motionSourceHash{};

    bool operator==(const Fields &) const = default;
  };

  explicit DancePack(Fields fields) : f_(std::move(fields)) {}

  // One element of the pack index. JsonReadError for a missing or non-text "id" or a present
  // value of the wrong type (where not ignored); std::invalid_argument for an invalid
  // annotation, training plan or zoom focus.
  static DancePack fromJson(const Json &json);
  Json toJson() const;

  // Parameters in name order. A value not given keeps the old one; the flags clear (and win
  // over a value given in the same call): clearActiveAngle clears activeAngleId,
  // clearCompareTake clears compareTakeId, clearCompareVideo clears compareVideoPath and
  // compareTakeId, clearLastFollowRecordingPath clears lastFollowRecordingPath. id,
  // createdAt, tags and the motion fields never change.
  struct Changes {
    std::optional<QString> activeAngleId{};
    std::optional<QList<PackAngle>> angles{};
    std::optional<QList<PracticeAnnotation>> annotations{};
    std::optional<PackBeats> beats{};
    bool clearActiveAngle = false;
    bool clearCompareTake = false;
    bool clearCompareVideo = false;
    bool clearLastFollowRecordingPath = false;
    std::optional<QString> compareListen{};
    std::optional<double> compareOffsetSec{};
    std::optional<QString> compareTakeId{};
    std::optional<QString> compareVideoPath{};
    std::optional<QString> coverPath{};
    std::optional<QString> lastFollowRecordingPath{};
    std::optional<QString> lastLoopMode{};
    std::optional<std::int64_t> lastPositionMs{};
    std::optional<QString> lastSlotId{};
    std::optional<double> lastSpeed{};
    std::optional<bool> mirrorDefault{};
    std::optional<bool> muted{};
    std::optional<std::int64_t> preparationSeconds{};
    std::optional<QList<ProgressCell>> progressMarks{};
    std::optional<QList<PracticeSlot>> practiceSlots{};  // "slots"
    std::optional<QString> title{};
    std::optional<TrainingPlan> trainingPlan{};
    std::optional<LocalDateTime> updatedAt{};
    std::optional<VideoFocusMap> videoFocus{};
    std::optional<QString> videoPath{};
  };
  DancePack copyWith(const Changes &changes) const;

  // The active angle's video, or the main video when no angle is active or it is missing.
  const QString &activeVideoPath() const;

  // Level (0..2) of the first mark of slotId whose speed is within 0.001 of speed.
  std::int64_t progressLevel(const QString &slotId, double speed) const;
  // Moves that mark one level on (0, 1, 2, 0), adding or removing its cell, and stamps
  // updatedAt with the current local time.
  DancePack cycleProgress(const QString &slotId, double speed) const;

  const Fields &fields() const { return f_; }
  const QString &id() const { return f_.id; }
  const QString &title() const { return f_.title; }
  const QString &videoPath() const { return f_.videoPath; }
  const LocalDateTime &createdAt() const { return f_.createdAt; }
  const std::optional<LocalDateTime> &updatedAt() const { return f_.updatedAt; }
  const QList<PracticeSlot> &practiceSlots() const { return f_.practiceSlots; }
  double lastSpeed() const { return f_.lastSpeed; }
  std::int64_t preparationSeconds() const { return f_.preparationSeconds; }
  std::int64_t lastPositionMs() const { return f_.lastPositionMs; }
  const QString &lastLoopMode() const { return f_.lastLoopMode; }
  bool muted() const { return f_.muted; }
  bool mirrorDefault() const { return f_.mirrorDefault; }
  const std::optional<QString> &lastSlotId() const { return f_.lastSlotId; }
  const std::optional<QString> &lastFollowRecordingPath() const { return f_.lastFollowRecordingPath; }
  const std::optional<QString> &compareVideoPath() const { return f_.compareVideoPath; }
  const std::optional<QString> &compareTakeId() const { return f_.compareTakeId; }
  double compareOffsetSec() const { return f_.compareOffsetSec; }
  const QString &compareListen() const { return f_.compareListen; }
  const std::optional<QString> &coverPath() const { return f_.coverPath; }
  const QStringList &tags() const { return f_.tags; }
  const PackBeats &beats() const { return f_.beats; }
  const QList<PackAngle> &angles() const { return f_.angles; }
  const std::optional<QString> &activeAngleId() const { return f_.activeAngleId; }
  const QList<ProgressCell> &progressMarks() const { return f_.progressMarks; }
  const QList<PracticeAnnotation> &annotations() const { return f_.annotations; }
  const std::optional<TrainingPlan> &trainingPlan() const { return f_.trainingPlan; }
  const VideoFocusMap &videoFocus() const { return f_.videoFocus; }
  const std::optional<QString> &motionDatasetPath() const { return f_.motionDatasetPath; }
  const std::optional<QString> &motionSourceHash() const { return f_.motionSourceHash; }

  bool operator==(const DancePack &) const = default;

 private:
  Fields f_;
};
