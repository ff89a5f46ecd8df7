#pragma once
// One follow recording at a time: a 3-2-1 countdown, the camera start, the reference start,
// the stop (at the section end or earlier) and the save of the take, with a retry when the
// save fails and an orderly end when the camera disappears. Listeners are told through
// `changed`, which stays silent after `dispose`.
//
// The camera handle and the reference player belong to the screen and must outlive the
// recording they are handed to.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include "core/completion.h"
#include "core/ports/follow_cam_handle.h"
#include "features/playback/media_player_controller.h"
#include "core/records/practice_take.h"
#include "core/records/recording_status.h"
#include "features/recording/take_repository.h"

class RecordingViewModel : public QObject {
  Q_OBJECT
 public:
  using Delay = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  struct Options {
    // The countdown's waits; a real timer when empty.
    Delay delay;
    // Wall-clock time for take ids and dates; the system clock when empty.
    Clock clock;
    // How long a camera call may still take once the camera was reported lost.
    std::chrono::milliseconds cameraWatchdog{4000};
  };

  explicit RecordingViewModel(TakeRepository &takeRepository, QObject *parent = nullptr);
  RecordingViewModel(TakeRepository &takeRepository, Options options, QObject *parent = nullptr);
  ~RecordingViewModel() override;

  // Runs the countdown, starts the camera and the reference and returns once recording
  // (or once an abandoned start has stopped and saved what it recorded).
  // StateError "请先完成或保存当前录像" while active or while a failed save waits;
  // StateError "播放器或摄像头尚未就绪"; std::invalid_argument "录制区间无效".
  QCoro::Task<void> start(FollowCamHandle *camera, QString outputPath, QString packId,
                          MediaPlayerController *reference, bool referenceMirrored, QString referencePath,
                          bool selfieMirrored, std::int64_t startMs, std::int64_t endMs);
  // Stops and saves; none unless recording. A stop already running is shared.
  QCoro::Task<std::optional<PracticeTake>> stop();
  // Saves the pending take again; a save already running is shared.
  QCoro::Task<PracticeTake> retrySave();
  // Ends whatever runs after the camera disappeared; gives the take that was saved, if any.
  QCoro::Task<std::optional<PracticeTake>> handleCameraLoss();
  void cancelStart();
  void cancelCountdown();
  void dispose();

  bool active() const;
  RecordingStatus status() const { return status_; }
  int seconds() const { return seconds_; }
  const std::optional<QString> &error() const { return error_; }
  std::int64_t sectionEndMs() const { return sectionEndMs_; }
  const std::optional<QString> &diagnostic() const { return diagnostic_; }
  const std::optional<PracticeTake> &pendingTake() const { return pendingTake_; }
  const std::optional<PracticeTake> &savedTake() const { return savedTake_; }

 signals:
  void changed();
  // A save stored `stored` from the recorded file at `sourcePath` (before `changed`).
  void takeStored(QString sourcePath, PracticeTake stored);

 private:
  struct CameraLoss;

  QCoro::Task<void> runStart(FollowCamHandle *camera, QString outputPath, QString packId,
                             QPointer<MediaPlayerController> reference, bool referenceMirrored,
                             QString referencePath, bool selfieMirrored, std::int64_t startMs, std::int64_t endMs,
                             int generation);
  QCoro::Task<void> stopAbandonedStart();
  QCoro::Task<void> driveStop(std::shared_ptr<Completion<std::optional<PracticeTake>>> done);
  QCoro::Task<std::optional<PracticeTake>> stopNow();
  QCoro::Task<void> driveSave(std::shared_ptr<Completion<PracticeTake>> done);
  QCoro::Task<PracticeTake> saveNow();
  template <typename T>
  QCoro::Task<T> cameraCall(QCoro::Task<T> call);

  bool stale(int generation) const { return generation != generation_ || disposed_; }
  bool cameraReportedLost() const;
  // After a failed stop: keep the take for a retry only when its file is real.
  void keepTakeIfFileExists(const QString &noFileError);
  void emitChanged();

  TakeRepository &takeRepository_;
  Delay delay_;
  Clock clock_;
  std::chrono::milliseconds cameraWatchdog_;

  RecordingStatus status_ = RecordingStatus::idle;
  int seconds_ = 0;
  std::optional<QString> error_;
  std::int64_t sectionEndMs_ = 0;
  std::optional<QString> diagnostic_;
  FollowCamHandle *camera_ = nullptr;
  QPointer<MediaPlayerController> reference_;
  std::optional<PracticeTake> pendingTake_;
  std::optional<PracticeTake> savedTake_;
  int generation_ = 0;
  int takeCounter_ = 0;
  bool disposed_ = false;
  std::shared_ptr<Completion<std::optional<PracticeTake>>> stopInFlight_;
  std::shared_ptr<Completion<PracticeTake>> saveInFlight_;
  std::shared_ptr<Completion<void>> startDone_;
  std::shared_ptr<CameraLoss> cameraLost_;
  // Cleared by the destructor; continuations check it before touching the model.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
