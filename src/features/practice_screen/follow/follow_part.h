#pragma once
// Follow recording: the camera, the countdown, recording, saving the take, review and the
// take history.
#include <cstdint>
#include <memory>
#include <optional>

#include <QList>
#include <QString>
#include <QCoroTask>

#include "core/records/practice_take.h"
#include "core/records/recording_status.h"
#include "features/practice_screen/follow/follow_recording_text.h"
#include "features/practice_screen/transport/practice_session.h"

class DancePack;
class FollowCamHandle;
class PracticeScreenState;
class RecordingViewModel;
class TakeRepository;

class FollowPart {
 public:
  explicit FollowPart(PracticeScreenState &screen);
  ~FollowPart();
  FollowPart(const FollowPart &) = delete;
  FollowPart &operator=(const FollowPart &) = delete;

  // ---- what the screen and the other parts read ----
  RecordingViewModel *recording() const { return recording_.get(); }
  TakeRepository *takeRepository() const { return takeRepository_; }
  // The pack's takes, newest first, as last read.
  const QList<PracticeTake> &takes() const { return packTakes_; }
  // countdown, starting, recording, stopping or saving.
  bool recordingActive() const;
  // The status is recording.
  bool recordingNow() const;
  // A start is under way or the recorder counts down, starts, stops or saves.
  bool busy() const;
  // A start is under way (before the recorder reports its status).
  bool starting() const { return followStarting_; }
  FollowMainButton mainButtonFace() const;
  const std::optional<QString> &status() const { return followStatus_; }
  bool selfieMirrored() const { return selfieMirrored_; }
  int pipCounter() const { return followPipCounter_; }
  FollowCamHandle *cam() const { return followCam_; }
  bool handlingCameraLoss() const { return handlingCameraLoss_; }
  bool lastFileExists() const { return lastFollowFileExists_; }
  const std::optional<QString> &lastPath() const { return lastFollowPath_; }

  // ---- the screen's follow operations (unguarded: the screen wraps them) ----
  QCoro::Task<void> toggleRecord();
  QCoro::Task<void> finish(bool showReview);
  QString outPath() const;
  QCoro::Task<void> reviewLast();
  QCoro::Task<void> reviewTake(PracticeTake take);
  // Its failure is logged and shown as the history's own message.
  QCoro::Task<void> showTakeHistory();
  QCoro::Task<bool> deleteTake(PracticeTake take);
  QCoro::Task<void> onCameraFatal(QString text);
  void onCamReady(FollowCamHandle *handle);
  void toggleSelfieMirror();

  // ---- steps the screen runs at its own moments ----
  // The recorder on the dependencies' take repository, made once.
  void attachRecorder();
  // The pack as opened: its last recording.
  void adoptPack(const DancePack &pack);
  // Reads the takes, migrating the older single recording into one.
  QCoro::Task<void> loadTakes();
  // The takes at the opening; a failure is logged and shown as the follow status.
  QCoro::Task<void> loadTakesAtOpening();
  // Cancels a running countdown and gives the loop back; true when one ran.
  bool cancelCountdown();
  // The window went inactive: a recording is finished, a countdown and a start cancelled.
  void windDownOnInactive();
  enum class Leaving { stay, again, go };
  // One round of ending the recording before the page leaves (after cancelCountdown()):
  // a recording is finished and a failed save retried; `again` after a retry that
  // worked, `stay` while the recorder is still busy or the save failed again.
  QCoro::Task<Leaving> windDownForLeaving(bool countdownCancelled);
  // A mode change that took effect.
  void modeChanged(PracticeMode mode, PracticeMode old);
  // The reference reached `positionMs`: a recording past its section's end finishes.
  void tick(std::int64_t positionMs);
  // Lets go of the recorder.
  void dispose();

 private:
  void onRecordingChanged();
  void restoreRecordingLoop();
  QCoro::Task<void> rememberFollowTake(PracticeTake take);
  QCoro::Task<void> openTakeHistory();
  QCoro::Task<void> refreshLastFollowFile();
  // A temporary recording whose take is stored is no longer needed.
  void discardTemporaryRecording(const QString &source, const PracticeTake &stored);

  PracticeScreenState &screen_;
  std::unique_ptr<RecordingViewModel> recording_;
  TakeRepository *takeRepository_ = nullptr;
  QList<PracticeTake> packTakes_;
  std::optional<PracticeSession> sessionBeforeFollow_;
  bool followAutoFinishing_ = false;
  bool selfieMirrored_ = true;
  int followPipCounter_ = 0;
  std::optional<QString> followStatus_;
  bool followStarting_ = false;
  std::optional<QString> lastFollowPath_;
  FollowCamHandle *followCam_ = nullptr;
  bool handlingCameraLoss_ = false;
  bool lastFollowFileExists_ = false;
};
