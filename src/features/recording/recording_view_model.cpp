/*
 * Drives one recording from countdown to stored take as a state machine on status_, in coroutines
 * that a cancel, a camera loss or the destruction of the model can overtake. start() hands over to
 * runStart(), which builds pendingTake_ and reaches the status in which stop() acts; stop()
 * completes the take and saves it through retrySave(). Continuations look at the shared alive_
 * flag before they touch members, and runStart() compares its own number with generation_ to
 * notice that it was cancelled. A stop or save in flight is held as a shared completion, so
 * overlapping callers get the same outcome.
 */
#include "features/recording/recording_view_model.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include <QFileInfo>
#include <QTimer>
#include <QCoroTimer>

#include "core/state_error.h"
#include "core/time/local_date_time.h"

namespace {

const char *const kFinishCurrentFirst = "请先完成或保存当前录像";
const char *const kNotReady = "播放器或摄像头尚未就绪";
const char *const kInvalidRange = "录制区间无效";
const char *const kCannotStart = "无法开始录制，请检查摄像头权限后重试";
const char *const kCameraLostUnsaved = "摄像头中断，本次录像未保存";
const char *const kCameraGone = "摄像头已中断";
const char *const kNoRecordingFile = "未得到录像文件";
const char *const kRecordingMissingOrEmpty = "录像文件不存在或为空";
const char *const kStopOrSaveFailed = "停止或保存失败，录像不会被新一次录制覆盖，请重试";
const char *const kNothingToSave = "没有待保存的录像";
const char *const kSaveFailed = "录像保存失败，文件仍保留；请重试保存";
const char *const kNoClockCorrelation = "Native clock correlation unavailable";
const char *const kGone = "已取消";

QString text(const char *utf8) { return QString::fromUtf8(utf8); }

[[noreturn]] void throwGone() { throw StateError(text(kGone)); }

// The text of a failure, for the diagnostic line.
QString failureText(std::exception_ptr error) {
  try {
    // Rethrowing is how the stored exception's type is recovered. The pointer must not be null,
    // which holds for callers that pass std::current_exception() from inside a catch block.
    std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromStdString(e.what());
  } catch (...) {
    return QStringLiteral("unknown failure");
  }
}

// A take can only be saved from a regular file with at least one byte.
bool isRecordedFile(const QString &path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

QCoro::Task<void> realDelay(std::chrono::milliseconds duration) { co_await QCoro::sleepFor(duration); }

// Hands the outcome of a camera call to the race it takes part in.
template <typename T>
QCoro::Task<void> forwardInto(QCoro::Task<T> call, Completion<T> race) {
  try {
    // A void result cannot be held in a variable, so that case completes the race without a value.
    if constexpr (std::is_void_v<T>) {
      co_await call;
      race.complete();
    } else {
      T value = co_await call;
      race.complete(std::move(value));
    }
  } catch (...) {
    // Nobody awaits this task for its result, so an exception has to travel through the race to
    // reach the waiting caller.
    race.fail(std::current_exception());
  }
}

}  // namespace

// The camera of one start was reported lost; the watchdogs of its calls then run.
struct RecordingViewModel::CameraLoss {
  bool lost = false;
  // The timers belong to the cameraCall() frames that made them. A call that has finished takes
  // its timer with it, and the QPointer then reads null.
  std::vector<QPointer<QTimer>> watchdogs;

  void report() {
    // A second report changes nothing, so timers already running are not restarted and the waiting
    // time is not extended.
    if (lost) return;
    lost = true;
    for (const QPointer<QTimer> &timer : watchdogs) {
      if (timer) timer->start();
    }
    watchdogs.clear();
  }
};

RecordingViewModel::RecordingViewModel(TakeRepository &takeRepository, QObject *parent)
    : RecordingViewModel(takeRepository, Options{}, parent) {}

// An empty delay or clock is replaced here, because calling an empty std::function throws
// std::bad_function_call.
RecordingViewModel::RecordingViewModel(TakeRepository &takeRepository, Options options, QObject *parent)
    : QObject(parent),
      takeRepository_(takeRepository),
      delay_(options.delay ? std::move(options.delay) : Delay(realDelay)),
      clock_(options.clock ? std::move(options.clock) : Clock([] { return std::chrono::system_clock::now(); })),
      cameraWatchdog_(options.cameraWatchdog) {}

// Suspended coroutines hold their own copy of this shared pointer, so they can still read the flag
// after the model is gone and leave without touching its members.
RecordingViewModel::~RecordingViewModel() { *alive_ = false; }

// saveFailed does not count as active, although a take is still waiting then; start() tests for
// that case separately.
bool RecordingViewModel::active() const {
  switch (status_) {
    case RecordingStatus::countdown:
    case RecordingStatus::starting:
    case RecordingStatus::recording:
    case RecordingStatus::stopping:
    case RecordingStatus::saving:
      return true;
    default:
      return false;
  }
}

bool RecordingViewModel::cameraReportedLost() const { return cameraLost_ && cameraLost_->lost; }

void RecordingViewModel::emitChanged() {
  if (!disposed_) emit changed();
}

// The caller waits on the race and not on the camera call itself. The call and the watchdog both
// settle that race, so a camera that never answers cannot hold the caller forever once its loss is
// reported. Until then the timer stays idle, and a slow but present camera is not cut off.
template <typename T>
QCoro::Task<T> RecordingViewModel::cameraCall(QCoro::Task<T> call) {
  Completion<T> race;
  QCoro::Task<void> calling = forwardInto<T>(std::move(call), race);
  auto watchdog = std::make_unique<QTimer>();
  watchdog->setSingleShot(true);
  watchdog->setInterval(cameraWatchdog_);
  QObject::connect(watchdog.get(), &QTimer::timeout, [race]() mutable {
    race.fail(std::make_exception_ptr(StateError(text(kCameraGone))));
  });
  // A call made after the loss gets its time limit at once; an earlier one parks its timer until
  // report() starts it. The local copy keeps this start's loss record even if a later start
  // replaces cameraLost_.
  if (const std::shared_ptr<CameraLoss> loss = cameraLost_) {
    if (loss->lost) {
      watchdog->start();
    } else {
      loss->watchdogs.emplace_back(watchdog.get());
    }
  }
  if constexpr (std::is_void_v<T>) {
    co_await race;
  } else {
    co_return co_await race;
  }
}

QCoro::Task<void> RecordingViewModel::start(FollowCamHandle *camera, QString outputPath, QString packId,
                                            MediaPlayerController *reference, bool referenceMirrored,
                                            QString referencePath, bool selfieMirrored, std::int64_t startMs,
                                            std::int64_t endMs) {
  // A take whose save failed still sits in pendingTake_, which a new start would overwrite, so
  // that recording must be saved first.
  if (active() || (pendingTake_ && status_ == RecordingStatus::saveFailed)) {
    throw StateError(text(kFinishCurrentFirst));
  }
  if (!camera || !camera->isReady() || !reference || !reference->isInitialized()) {
    throw StateError(text(kNotReady));
  }
  const std::int64_t durationMs = reference->duration().count();
  // The end may coincide with the end of the reference but not pass it: with a duration of 10000
  // ms, 2000 to 10000 is accepted, while 2000 to 10001 and 2000 to 2000 are refused.
  if (startMs < 0 || startMs >= endMs || durationMs < endMs) {
    throw std::invalid_argument(kInvalidRange);
  }
  // The number identifies this start. Cancelling raises generation_, so a start that finds a
  // different value after an await knows it has been overtaken.
  const int generation = ++generation_;
  // A fresh record keeps a loss reported during an earlier recording from affecting this one.
  cameraLost_ = std::make_shared<CameraLoss>();
  // handleCameraLoss() returns savedTake_ after an abandoned start, so a take left from an earlier
  // recording must not remain here.
  savedTake_.reset();
  camera_ = camera;
  reference_ = reference;
  sectionEndMs_ = endMs;
  error_.reset();
  diagnostic_.reset();
  // Set before the first await, so a second start() made during the countdown is refused by
  // active().
  status_ = RecordingStatus::countdown;
  emitChanged();

  QCoro::Task<void> running = runStart(camera, std::move(outputPath), std::move(packId), QPointer(reference),
                                       referenceMirrored, std::move(referencePath), selfieMirrored, startMs, endMs,
                                       generation);
  co_await running;
}

// Failures are collected in `failure` and handled after the try block, because a catch handler
// cannot contain co_await. A start overtaken after the camera began sets `abandoned` instead and
// goes through the normal stop and save.
QCoro::Task<void> RecordingViewModel::runStart(FollowCamHandle *camera, QString outputPath, QString packId,
                                               QPointer<MediaPlayerController> reference, bool referenceMirrored,
                                               QString referencePath, bool selfieMirrored, std::int64_t startMs,
                                               std::int64_t endMs, int generation) {
  const std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<Completion<void>> myStartDone;
  std::exception_ptr failure;
  bool abandoned = false;
  try {
    if (!reference) throw StateError(text(kNotReady));
    QCoro::Task<void> pausing = reference->pause();
    co_await pausing;
    if (!*alive) co_return;
    // The player can be destroyed during any await, so the QPointer is tested again before each
    // use.
    if (!reference) throw StateError(text(kNotReady));
    QCoro::Task<void> seeking = reference->seek(std::chrono::milliseconds(startMs));
    co_await seeking;
    if (!*alive || stale(generation)) co_return;

    // Shows 3, 2 and 1 for one delay each, about three seconds with the real timer. A cancel is
    // noticed when the current delay ends, and the start then returns quietly because nothing has
    // been recorded yet.
    for (int n = 3; n >= 1; --n) {
      seconds_ = n;
      emit changed();
      QCoro::Task<void> waiting = delay_(std::chrono::seconds(1));
      co_await waiting;
      if (!*alive || stale(generation)) co_return;
    }

    status_ = RecordingStatus::starting;
    myStartDone = std::make_shared<Completion<void>>();
    // handleCameraLoss() waits on this completion, which covers the time from here to the end of
    // the start's cleanup.
    startDone_ = myStartDone;
    emitChanged();

    if (!reference) throw StateError(text(kNotReady));
    const auto now = clock_();
    const std::int64_t nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    PracticeTake::Fields fields;
    // The counter keeps ids apart when the clock gives the same microsecond twice. With a clock at
    // 1.5 s after the epoch, the model's first take is "take_1500000_0" and a second at that
    // instant "take_1500000_1".
    fields.id = QStringLiteral("take_") + QString::number(nowUs) + QStringLiteral("_") +
                QString::number(takeCounter_++);
    fields.packId = packId;
    fields.videoPath = outputPath;
    fields.referencePath = referencePath;
    fields.createdAt = LocalDateTime::fromEpochMicroseconds(nowUs);
    fields.referenceStartMs = startMs;
    // This is the planned end; stopNow() lowers it when the recording is stopped early.
    fields.referenceEndMs = endMs;
    fields.referenceSpeed = reference->speed();
    fields.referenceMirrored = referenceMirrored;
    fields.selfieMirrored = selfieMirrored;
    // The take exists before the camera starts, so the stop and failure paths have a record to put
    // the recorded file's path into.
    pendingTake_.emplace(std::move(fields));

    QCoro::Task<void> cameraStarting = cameraCall<void>(camera->startRecording());
    co_await cameraStarting;
    if (!*alive) co_return;
    if (stale(generation)) {
      // The camera is already recording, so returning here would leave it running; the abandoned
      // path below stops it.
      abandoned = true;
    } else {
      // The camera's first-frame time; a camera that stops answering is bounded by the
      // watchdog like every other camera call.
      std::optional<CaptureFrameTiming> first;
      try {
        QCoro::Task<std::optional<CaptureFrameTiming>> capturing =
            cameraCall<std::optional<CaptureFrameTiming>>(camera->captureRecordingFirstFrame());
        first = co_await capturing;
      } catch (...) {
        // A missing first-frame time does not end the recording. The reason goes to the
        // diagnostic, and the alignment step below is skipped.
        if (!*alive) co_return;
        diagnostic_ = failureText(std::current_exception());
        first.reset();
      }
      if (!*alive) co_return;
      if (stale(generation)) {
        abandoned = true;
      } else {
        if (!reference) throw StateError(text(kNotReady));
        QCoro::Task<void> playing = reference->play();
        co_await playing;
        if (!*alive) co_return;

        // Only the presence of the first-frame time matters here. An alignment that fails or is
        // unavailable leaves the take without a measured one, and recording goes on.
        if (first) {
          try {
            if (!reference) throw StateError(text(kNotReady));
            QCoro::Task<std::optional<RecordingAlignment>> aligning = reference->captureRecordingAlignment();
            const std::optional<RecordingAlignment> alignment = co_await aligning;
            if (!*alive) co_return;
            if (alignment && pendingTake_) {
              PracticeTake::Changes measured;
              measured.alignment = *alignment;
              measured.alignmentEstimated = false;
              pendingTake_ = pendingTake_->copyWith(measured);
            } else if (!alignment && !diagnostic_) {
              diagnostic_ = text(kNoClockCorrelation);
            }
          } catch (...) {
            if (!*alive) co_return;
            diagnostic_ = failureText(std::current_exception());
          }
        }

        status_ = RecordingStatus::recording;
        if (!stale(generation)) {
          emitChanged();
        } else {
          abandoned = true;
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) co_return;

  std::exception_ptr toCaller;
  if (failure) {
    toCaller = failure;
    if (!cameraReportedLost()) {
      error_ = text(kCannotStart);
      // The status is not yet recording, so stop() would return without doing anything; the camera
      // is therefore stopped directly.
      if (camera->isRecording()) {
        std::optional<QString> path;
        bool stopFailed = false;
        try {
          QCoro::Task<std::optional<QString>> stopping = camera->stopRecording();
          path = co_await stopping;
        } catch (...) {
          stopFailed = true;
        }
        if (!*alive) co_return;
        // When the camera gives no path, the take keeps the requested outputPath, and the file
        // check below looks at that one.
        if (!stopFailed && path && !path->isEmpty() && pendingTake_) {
          PracticeTake::Changes recorded;
          recorded.videoPath = *path;
          pendingTake_ = pendingTake_->copyWith(recorded);
        }
        // Keep the take for a retry only when a real file holds it.
        if (!stopFailed && pendingTake_ && isRecordedFile(pendingTake_->videoPath())) {
          status_ = RecordingStatus::saveFailed;
        } else {
          pendingTake_.reset();
          status_ = RecordingStatus::failed;
        }
      } else {
        pendingTake_.reset();
        status_ = RecordingStatus::failed;
      }
      emitChanged();
    } else {
      // A lost camera is shown through status and error, so the caller of start() gets no
      // exception for it.
      toCaller = nullptr;
      if (!(pendingTake_ && status_ == RecordingStatus::saveFailed)) {
        pendingTake_.reset();
        status_ = RecordingStatus::failed;
        error_ = text(kCameraLostUnsaved);
        emitChanged();
      }
    }
  } else if (abandoned) {
    // What was recorded is saved. The stop sets its own state when it fails; its failure
    // reaches the caller unless the camera was lost.
    status_ = RecordingStatus::recording;
    try {
      QCoro::Task<std::optional<PracticeTake>> stopping = stop();
      co_await stopping;
    } catch (...) {
      if (*alive && !cameraReportedLost()) toCaller = std::current_exception();
    }
    if (!*alive) co_return;
  }

  // Completed only after the cleanup, so a waiting handleCameraLoss() finds the abandoned
  // recording already saved or failed. It is empty when the start failed before the camera stage.
  if (myStartDone) {
    myStartDone->complete();
    // Only this start's own completion is removed; one set by a newer start stays.
    if (startDone_ == myStartDone) startDone_.reset();
  }
  if (toCaller) std::rethrow_exception(toCaller);
}

// The completion is stored before driveStop() runs, because a QCoro task begins at once and may
// even finish before it returns. The local `done` keeps the result reachable after driveStop() has
// cleared stopInFlight_.
QCoro::Task<std::optional<PracticeTake>> RecordingViewModel::stop() {
  std::shared_ptr<Completion<std::optional<PracticeTake>>> done = stopInFlight_;
  if (!done) {
    if (status_ != RecordingStatus::recording) co_return std::nullopt;
    done = std::make_shared<Completion<std::optional<PracticeTake>>>();
    stopInFlight_ = done;
    QCoro::Task<void> driving = driveStop(done);
  }
  co_return co_await *done;
}

// Runs the stop for all its waiters and passes either outcome through `done`. It owns a share of
// the completion, so waiters are answered even if the model is destroyed meanwhile.
QCoro::Task<void> RecordingViewModel::driveStop(std::shared_ptr<Completion<std::optional<PracticeTake>>> done) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    QCoro::Task<std::optional<PracticeTake>> stopping = stopNow();
    std::optional<PracticeTake> take = co_await stopping;
    done->complete(std::move(take));
  } catch (...) {
    done->fail(std::current_exception());
  }
  if (*alive && stopInFlight_ == done) stopInFlight_.reset();
}

QCoro::Task<std::optional<PracticeTake>> RecordingViewModel::stopNow() {
  const std::shared_ptr<bool> alive = alive_;
  status_ = RecordingStatus::stopping;
  emitChanged();

  std::exception_ptr failure;
  bool gotPath = false;
  try {
    if (!pendingTake_) throw StateError(text(kNothingToSave));
    QPointer<MediaPlayerController> reference = reference_;
    if (reference) {
      // The position is read before the pause is awaited, so time spent pausing does not count.
      // For a section from 2000 to 8000 ms, stopping at 5000 gives an end of 5000, while a
      // position of 8120 is held to 8000 and one of 1900 to 2000.
      const std::int64_t position = reference->position().count();
      PracticeTake::Changes ended;
      ended.referenceEndMs =
          std::clamp(position, pendingTake_->referenceStartMs(), pendingTake_->referenceEndMs());
      pendingTake_ = pendingTake_->copyWith(ended);
      QCoro::Task<void> pausing = reference->pause();
      co_await pausing;
      // Throwing leads to the rethrow after the try blocks, which comes before any further use of
      // members.
      if (!*alive) throwGone();
    }
    if (!camera_) throw StateError(text(kNoRecordingFile));
    QCoro::Task<std::optional<QString>> stopping = cameraCall<std::optional<QString>>(camera_->stopRecording());
    const std::optional<QString> path = co_await stopping;
    if (!*alive) throwGone();
    if (!path || path->isEmpty()) throw StateError(text(kNoRecordingFile));
    // Separates the two error texts below: a path that leads to no usable file, and no path at
    // all.
    gotPath = true;
    if (!pendingTake_) throw StateError(text(kNothingToSave));
    PracticeTake::Changes recorded;
    recorded.videoPath = *path;
    // Stored before the file check, so the failure handling below examines the path the camera
    // really gave.
    pendingTake_ = pendingTake_->copyWith(recorded);
    if (!isRecordedFile(*path)) throw StateError(text(kRecordingMissingOrEmpty));
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    try {
      // Goes through retrySave() so that a retry requested during this save joins it instead of
      // storing a second time.
      QCoro::Task<PracticeTake> saving = retrySave();
      PracticeTake take = co_await saving;
      co_return take;
    } catch (...) {
      failure = std::current_exception();
    }
  }

  if (!*alive) std::rethrow_exception(failure);
  // When the save itself failed with its file intact, saveNow() has already set the status and
  // error. That take stays available for a retry, even after a camera loss.
  if (status_ != RecordingStatus::saveFailed) {
    // A stop that failed never goes back to "recording", even when the camera still says
    // it records: nothing the user sees could stop it any more (a recorder stuck on a
    // full disk). The failure is shown and the next start is a new recording.
    if (cameraReportedLost()) {
      pendingTake_.reset();
      status_ = RecordingStatus::failed;
      error_ = text(kCameraLostUnsaved);
    } else if (pendingTake_ && isRecordedFile(pendingTake_->videoPath())) {
      status_ = RecordingStatus::saveFailed;
      error_ = text(kStopOrSaveFailed);
    } else {
      // Nothing was recorded that a retry could save: leave no take behind that would
      // block the next recording.
      pendingTake_.reset();
      status_ = RecordingStatus::failed;
      error_ = text(gotPath ? kRecordingMissingOrEmpty : kNoRecordingFile);
    }
    emitChanged();
  }
  std::rethrow_exception(failure);
}

// Works like stop(): the first caller starts driveSave() and later ones wait on the same
// completion. With no pending take it fails with the StateError from saveNow().
QCoro::Task<PracticeTake> RecordingViewModel::retrySave() {
  std::shared_ptr<Completion<PracticeTake>> done = saveInFlight_;
  if (!done) {
    done = std::make_shared<Completion<PracticeTake>>();
    saveInFlight_ = done;
    QCoro::Task<void> driving = driveSave(done);
  }
  co_return co_await *done;
}

QCoro::Task<void> RecordingViewModel::driveSave(std::shared_ptr<Completion<PracticeTake>> done) {
  const std::shared_ptr<bool> alive = alive_;
  try {
    QCoro::Task<PracticeTake> saving = saveNow();
    PracticeTake take = co_await saving;
    done->complete(std::move(take));
  } catch (...) {
    done->fail(std::current_exception());
  }
  if (*alive && saveInFlight_ == done) saveInFlight_.reset();
}

QCoro::Task<PracticeTake> RecordingViewModel::saveNow() {
  const std::shared_ptr<bool> alive = alive_;
  if (!pendingTake_) throw StateError(text(kNothingToSave));
  status_ = RecordingStatus::saving;
  error_.reset();
  emitChanged();

  // The copy outlives the reset of pendingTake_ below and supplies the source path for takeStored.
  const PracticeTake pending = *pendingTake_;
  std::exception_ptr failure;
  try {
    QCoro::Task<PracticeTake> saving = takeRepository_.save(pending);
    PracticeTake take = co_await saving;
    if (!*alive) co_return take;
    // The members reach their final values before any signal, so a connected slot already sees an
    // idle model with the saved take and may start the next recording.
    pendingTake_.reset();
    savedTake_ = take;
    status_ = RecordingStatus::idle;
    if (!disposed_) emit takeStored(pending.videoPath(), take);
    // A slot connected to takeStored may have destroyed the model.
    if (!*alive) co_return take;
    emitChanged();
    co_return take;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!*alive) std::rethrow_exception(failure);
  if (pendingTake_ && isRecordedFile(pendingTake_->videoPath())) {
    status_ = RecordingStatus::saveFailed;
    error_ = text(kSaveFailed);
  } else {
    // The file is gone or empty: a retry could never succeed.
    pendingTake_.reset();
    status_ = RecordingStatus::failed;
    error_ = text(kRecordingMissingOrEmpty);
  }
  emitChanged();
  std::rethrow_exception(failure);
}

QCoro::Task<std::optional<PracticeTake>> RecordingViewModel::handleCameraLoss() {
  if (!active()) co_return std::nullopt;
  const std::shared_ptr<bool> alive = alive_;
  // Starts the time limit on camera calls that are still waiting, so the waits below can end even
  // if the camera never answers.
  if (cameraLost_) cameraLost_->report();
  switch (status_) {
    case RecordingStatus::countdown:
      cancelCountdown();
      co_return std::nullopt;
    case RecordingStatus::starting: {
      // Marks the start as overtaken; runStart() then stops and saves what it recorded. savedTake_
      // is still empty afterwards if nothing could be saved.
      cancelStart();
      if (const std::shared_ptr<Completion<void>> started = startDone_) {
        co_await *started;
        if (!*alive) co_return std::nullopt;
      }
      // A copy: co_return moves from an lvalue it is handed.
      std::optional<PracticeTake> saved = savedTake_;
      co_return saved;
    }
    default:
      break;
  }
  // A stop or save already under way is joined, and its failure reaches this caller too. Only a
  // plain recording needs a new stop.
  if (const auto stopping = stopInFlight_) co_return co_await *stopping;
  if (const auto saving = saveInFlight_) co_return co_await *saving;
  QCoro::Task<std::optional<PracticeTake>> stopping = stop();
  co_return co_await stopping;
}

void RecordingViewModel::cancelStart() {
  if (status_ == RecordingStatus::countdown) {
    cancelCountdown();
  } else if (status_ == RecordingStatus::starting) {
    // The status stays at starting, because the camera may already be running. runStart() notices
    // the new number after a later await and winds down itself.
    ++generation_;
  }
}

void RecordingViewModel::cancelCountdown() {
  if (status_ != RecordingStatus::countdown) return;
  // Without the new number the suspended countdown would go on to start the camera after its
  // delay.
  ++generation_;
  seconds_ = 0;
  status_ = RecordingStatus::idle;
  emitChanged();
}

void RecordingViewModel::dispose() {
  disposed_ = true;
  // A start still in progress counts as overtaken from here on, while a save already running goes
  // on without emitting signals.
  ++generation_;
  disconnect(this, &RecordingViewModel::changed, nullptr, nullptr);
}
