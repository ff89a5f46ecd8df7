#pragma once
// The ghost overlay: a take laid translucent over the reference, its offset and soft sync.
#include <chrono>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/records/practice_take.h"
#include "features/practice_screen/compare/drift_corrector.h"
#include "features/practice_screen/compare/follower_sync.h"
#include "features/practice_screen/compare/take_calibration_save.h"

class PracticeScreenState;
class VideoPlayerAdapter;

class GhostPart {
 public:
  explicit GhostPart(PracticeScreenState &screen);
  ~GhostPart();
  GhostPart(const GhostPart &) = delete;
  GhostPart &operator=(const GhostPart &) = delete;

  // ---- what the screen shows ----
  bool on() const { return ghostOn_; }
  VideoPlayerAdapter *ghost() const { return ghost_.get(); }
  const std::optional<PracticeTake> &take() const { return ghostTake_; }
  double offsetSec() const { return ghostOffsetSec_; }
  std::chrono::milliseconds position(std::chrono::milliseconds reference) const;
  double speed() const;
  // The take the ghost shows: the last recording's, else the newest, else a stand-in for
  // a last recording without a stored take.
  std::optional<PracticeTake> resolveTake() const;

  // ---- the screen's operations ----
  // May throw.
  QCoro::Task<void> toggle();
  // Never throws.
  QCoro::Task<void> applyOffset(double offsetSec);
  void scheduleCalibrationSave() { ghostCalibration_.schedule(); }

  // ---- steps of the transport and the other parts ----
  // The deleted take `takeId` leaves the ghost off when it was the ghost's.
  void forgetTake(const QString &takeId);
  void softSync();
  // The screen goes away: a waiting calibration is saved.
  void stop() { ghostCalibration_.flush(); }
  // After stop(): the ghost player is let go.
  void releasePlayer();

 private:
  std::unique_ptr<VideoPlayerAdapter> makePlayer() const;

  PracticeScreenState &screen_;
  bool ghostOn_ = false;
  std::unique_ptr<VideoPlayerAdapter> ghost_;
  std::optional<PracticeTake> ghostTake_;
  double ghostOffsetSec_ = 0;
  // The ghost's calibration save, apart from the comparison's.
  TakeCalibrationSave ghostCalibration_;
  DriftCorrector ghostDrift_{DriftCorrector::ghostPolicy()};
  FollowerSync sync_;
};
