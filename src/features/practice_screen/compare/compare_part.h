#pragma once
// The side-by-side comparison: the right player, its source, offset, sound and soft sync.
#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/records/practice_take.h"
#include "features/practice_screen/compare/compare_listen.h"
#include "features/practice_screen/compare/drift_corrector.h"
#include "features/practice_screen/compare/follower_sync.h"
#include "features/practice_screen/compare/take_calibration_save.h"

class DancePack;
class PracticeScreenState;
class VideoPlayerAdapter;

class ComparePart {
 public:
  explicit ComparePart(PracticeScreenState &screen);
  ~ComparePart();
  ComparePart(const ComparePart &) = delete;
  ComparePart &operator=(const ComparePart &) = delete;

  // ---- what the screen shows ----
  VideoPlayerAdapter *comparison() const { return comparison_.get(); }
  VideoPlayerAdapter *candidateComparison() const { return candidateComparison_.get(); }
  bool sameClip() const { return compareSameClip_; }
  bool videoOnDisk() const { return compareVideoOnDisk_; }
  CompareListen listen() const { return compareListen_; }
  double offsetSec() const { return compareOffsetSec_; }
  const std::optional<PracticeTake> &comparedTake() const { return comparedTake_; }
  bool comparedTakeMirrored() const { return comparedTakeMirrored_; }
  std::chrono::milliseconds position(std::chrono::milliseconds reference) const;
  double speed() const;
  QString sourcePath(const DancePack &pack) const;
  QString sourceLabel() const;

  // ---- the screen's operations; they may throw ----
  QCoro::Task<void> chooseListen(CompareListen listen);
  QCoro::Task<void> applyOffset(double offsetSec);
  QCoro::Task<void> openTake(PracticeTake take);
  QCoro::Task<void> pickVideo();
  QCoro::Task<void> clearVideo();
  void toggleTakeMirror();
  void scheduleCalibrationSave() { calibration_.schedule(); }

  // ---- steps of the opening, the transport and the other parts ----
  // The offset and heard side the pack stored.
  void restore(const DancePack &pack);
  // The pack's compared take, as the opening found it among the takes.
  void adoptTake(const PracticeTake &take);
  // The compared take ends with the video it was recorded against (the right player stays).
  void forgetTake();
  void setListen(CompareListen listen) { compareListen_ = listen; }
  QCoro::Task<void> ensureSecondary(bool force = false, std::unique_ptr<VideoPlayerAdapter> prepared = nullptr);
  QCoro::Task<void> disposeSecondary();
  // The compared take was deleted or cannot be shown.
  QCoro::Task<void> dropComparedTake();
  // Mutes and unmutes the two sides for the heard side (in compare mode).
  QCoro::Task<void> applyAudio();
  // Keeps the right player with the reference on every reference tick.
  void softSync();
  // The screen goes away: a pending open is cancelled and a waiting calibration saved.
  void stop();
  // After stop(): the right player is let go.
  void releasePlayers();
  // A player for the right side (the ghost's too, without a factory of its own).
  std::unique_ptr<VideoPlayerAdapter> makePlayer() const;

 private:
  QCoro::Task<void> refreshVideoOnDisk();
  // Lets go of the right player and gives the sound back to the reference if it was the right's.
  QCoro::Task<void> releaseRightSide();

  PracticeScreenState &screen_;
  std::unique_ptr<VideoPlayerAdapter> comparison_;
  std::unique_ptr<VideoPlayerAdapter> candidateComparison_;
  std::optional<QString> comparisonPath_;
  bool compareSameClip_ = false;
  std::optional<PracticeTake> comparedTake_;
  bool comparedTakeMirrored_ = false;
  double compareOffsetSec_ = 0;
  // The offset change of generation `offsetGeneration_` resumes playback when it ends.
  bool offsetResume_ = false;
  int offsetGeneration_ = 0;
  CompareListen compareListen_ = CompareListen::left;
  // The comparison's calibration save; the ghost has its own so neither replaces the other.
  TakeCalibrationSave calibration_;
  DriftCorrector compareDrift_{DriftCorrector::comparisonPolicy()};
  FollowerSync sync_;
  bool compareVideoOnDisk_ = false;
};
