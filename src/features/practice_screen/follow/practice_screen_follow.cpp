// The practice screen's follow recording: start, stop, auto-finish and retry through the
// recording view model, camera loss, the take list with the older single recording
// migrated into a take, the review and the take history.
#include <algorithm>
#include <exception>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ports/follow_cam_handle.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/player_release.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/training/training_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/recording_view_model.h"
#include "features/recording/take_repository.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/storage/run_on_worker.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {

constexpr milliseconds kCameraLossNotice = 5s;

// Rethrows the stored exception only to learn its type: a std::exception adds its what() text to
// the log line, anything else logs the place alone. Both branches swallow it.
void logFollowFailure(const char *where, const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    qWarning().noquote() << "follow recording:" << where << "failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << "follow recording:" << where << "failed";
  }
}

// For work that nobody awaits. The task is taken by value, so this coroutine's frame owns it until
// it ends, and a failure ends in the log because there is no caller left to receive it.
QCoro::Task<void> detachedFollow(QCoro::Task<void> task, const char *where) {
  try {
    co_await std::move(task);
  } catch (...) {
    logFollowFailure(where, std::current_exception());
  }
}

// The path is taken and captured by value, since the check runs on a worker while the caller is
// suspended. An empty path or a folder answers false.
QCoro::Task<bool> existsOnWorker(QString path) {
  auto checking = runOnWorker([path] {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile();
  });
  co_return co_await checking;
}

// A null view model matches no status.
bool statusIsOneOf(const RecordingViewModel *vm, std::initializer_list<RecordingStatus> statuses) {
  return vm && std::find(statuses.begin(), statuses.end(), vm->status()) != statuses.end();
}

}  // namespace

// ---------------------------------------------------------------- reading

bool PracticeScreenState::followRecording() const {
  return recording_ && recording_->status() == RecordingStatus::recording;
}

FollowMainButton PracticeScreenState::followMainButtonFace() const {
  // Without a view model the face is chosen from an empty status, which followMainButton() must
  // accept.
  return followMainButton(recording_ ? std::optional(recording_->status()) : std::nullopt, followBusy());
}

QString PracticeScreenState::followOutPath() { return followRecordingOutputPath(); }

// The handle is stored even when the screen is not mounted; only the transport refresh needs that.
// finishFollowImpl() and onFollowCameraFatal() set it back to null, and until a ready handle
// arrives here again a new start is refused with a message.
void PracticeScreenState::onFollowCamReady(FollowCamHandle *handle) {
  followCam_ = handle;
  if (mounted_) bumpTransport();
}

void PracticeScreenState::toggleSelfieMirror() {
  // The mirror setting is handed to start() once, so it must not change while a recording is
  // active: the preview would then differ from what the recording was told.
  if (!mounted_ || recordingActive()) return;
  selfieMirrored_ = !selfieMirrored_;
  rebuild();
}

void PracticeScreenState::onRecordingChanged() {
  if (!mounted_ || !recording_) return;
  followStatus_ = followStatusFor(recording_->status(), recording_->seconds(), recording_->error());
  bumpTransport();
  rebuild();
}

void PracticeScreenState::restoreRecordingLoop() {
  if (!sessionBeforeFollow_) return;
  // The saved session is taken out before it is restored, so a second call finds nothing and
  // returns; the failure and finish paths can therefore both call this. Position and speed stay
  // live: saved at 12000 ms and now at 15500 ms, the session comes back with its old loop at 15500
  // ms.
  const PracticeSession saved = *std::exchange(sessionBeforeFollow_, std::nullopt);
  viewModel_->restore(saved.copyWith({.positionMs = positionMs(), .speed = referenceSpeed()}));
}

void PracticeScreenState::discardTemporaryRecording(const QString &source, const PracticeTake &stored) {
  // When the source is the very file the stored take names, removing it would destroy the take.
  // Comparing absolute paths also catches a relative spelling of the same file.
  if (source.isEmpty() || QFileInfo(source).absoluteFilePath() == QFileInfo(stored.videoPath()).absoluteFilePath()) {
    return;
  }
  QString folder;
  try {
    folder = followRecordingsFolder();
  } catch (...) {
    // Without the folder there is no way to tell whose file it is, so it is left in place.
    return;
  }
  // Only the recorder's own output is ours to delete.
  const QString inside = QDir(folder).absolutePath() + QLatin1Char('/');
  // The slash at the end of the prefix matters: with the folder /data/rec, a file in /data/rec2
  // would match without it.
  if (!QFileInfo(source).absoluteFilePath().startsWith(inside)) return;
  // The lambda captures nothing and gets the path as a parameter, which the coroutine frame
  // copies. A capture would live in the lambda object, and that is gone when this statement ends
  // while the removal may still be running.
  detachedFollow([](QString path) -> QCoro::Task<void> {
    auto removing = runOnWorker([path] { return QFile::remove(path); });
    co_await removing;
  }(source), "removing a temporary recording");
}

// ---------------------------------------------------------------- takes

QCoro::Task<void> PracticeScreenState::loadTakes() {
  // Taken before the first suspension. The state can be destroyed while a listing or a save runs,
  // so life is checked after an await before any member is touched again.
  const Life life = this->life();
  if (!takeRepository_) co_return;
  QCoro::Task<std::vector<PracticeTake>> listing = takeRepository_->listForPack(packId_);
  std::vector<PracticeTake> takes = co_await listing;
  if (life.destroyed()) co_return;
  packTakes_ = QList<PracticeTake>(takes.begin(), takes.end());

  // With a repository, its entry decides even when it is empty: a pack it no longer knows gets no
  // migration, although pack_ may still hold a copy.
  const std::optional<DancePack> pack = packRepository_ ? packRepository_->byId(packId_) : pack_;
  if (pack && takeRepository_) {
    if (const std::optional<PracticeTake> legacy = legacyTakeFor(*pack)) {
      // Either match is enough to skip the migration: a take that already shows the same file, or
      // any earlier migrated one. Without this test every reading of the list would save the older
      // recording again.
      const bool listed = std::any_of(packTakes_.begin(), packTakes_.end(), [&](const PracticeTake &t) {
        return t.videoPath() == legacy->videoPath() || t.id().startsWith(QStringLiteral("legacy_"));
      });
      if (!listed) {
        auto checking = existsOnWorker(legacy->videoPath());
        const bool present = co_await checking;
        if (life.destroyed()) co_return;
        // The repository pointer is tested again because it may have changed during the await.
        // After the save the list is read anew instead of appended to, so its order stays the
        // repository's.
        if (present && takeRepository_) {
          QCoro::Task<PracticeTake> saving = takeRepository_->save(*legacy);
          co_await saving;
          if (life.destroyed() || !takeRepository_) co_return;
          QCoro::Task<std::vector<PracticeTake>> again = takeRepository_->listForPack(packId_);
          takes = co_await again;
          if (life.destroyed()) co_return;
          packTakes_ = QList<PracticeTake>(takes.begin(), takes.end());
        }
      }
    }
  }
  auto refreshing = refreshLastFollowFile();
  co_await refreshing;
}

QCoro::Task<void> PracticeScreenState::refreshLastFollowFile() {
  const Life life = this->life();
  // The path remembered in this session wins over the one stored in the pack. With neither,
  // present stays false and no worker is started.
  std::optional<QString> path = lastFollowPath_;
  if (!path && pack_) path = pack_->lastFollowRecordingPath();
  bool present = false;
  if (path) {
    auto checking = existsOnWorker(*path);
    present = co_await checking;
  }
  if (life.destroyed()) co_return;
  // Rebuilds only on a change, since this runs at the end of each completed loadTakes().
  if (lastFollowFileExists_ != present) {
    lastFollowFileExists_ = present;
    if (mounted_) rebuild();
  }
}

QCoro::Task<void> PracticeScreenState::rememberFollowTake(PracticeTake take) {
  const Life life = this->life();
  if (pack_ && packRepository_) {
    // The pack is stored before lastFollowPath_ and the list change. If upsert() throws, both keep
    // their old values and the exception goes to the caller, which reports it.
    const DancePack changed = pack_->copyWith({.lastFollowRecordingPath = take.videoPath()});
    QPointer<LocalPackRepository> repository = packRepository_;
    QCoro::Task<void> storing = repository->upsert(changed);
    co_await storing;
    if (life.destroyed()) co_return;
    // The repository's own entry is preferred; the local copy serves when the repository was
    // destroyed during the await, which empties the QPointer, or no longer has the pack.
    pack_ = (repository ? repository->byId(packId_) : std::nullopt).value_or(changed);
  }
  lastFollowPath_ = take.videoPath();
  auto loading = loadTakes();
  co_await loading;
}

// ---------------------------------------------------------------- start, stop, retry

QCoro::Task<void> PracticeScreenState::toggleFollowRecord() {
  const Life life = this->life();
  return guarded(life, "follow recording", toggleFollowRecordImpl());
}

QCoro::Task<void> PracticeScreenState::toggleFollowRecordImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  // Both are cancelled before the status is looked at, so even a press that returns early below
  // has ended them.
  trainingPart().cancel();
  cancelPreparation();
  if (!recording_) co_return;
  const RecordingStatus status = recording_->status();
  // One button, read by status in this order: a countdown is cancelled, a failed save is retried,
  // a running recording is finished, and otherwise a new one starts. The first two stand before
  // the followBusy() test so that they work whatever it says.
  if (status == RecordingStatus::countdown) {
    recording_->cancelCountdown();
    restoreRecordingLoop();
    co_return;
  }
  if (status == RecordingStatus::saveFailed && recording_->pendingTake()) {
    auto retrying = finishFollow(true);
    co_await retrying;
    co_return;
  }
  if (followBusy()) co_return;
  if (status == RecordingStatus::recording) {
    auto finishing = finishFollow(true);
    co_await finishing;
    co_return;
  }
  if (!followCam_ || !followCam_->isReady()) {
    flash(QStringLiteral("摄像头尚未就绪"));
    co_return;
  }
  if (!pack_) co_return;

  std::optional<std::pair<std::int64_t, std::int64_t>> loop;
  if (const auto range = activeLoopRange()) loop = std::make_pair(range->startMs, range->endMs);
  const auto range = followRecordingRange(loop, positionMs(), durationMs());
  // Tested before followStarting_ and the session are touched, so this return has nothing to undo.
  if (!range) {
    flash(QStringLiteral("当前片段无可录制时长"));
    co_return;
  }

  // The session is copied before setLoop() changes it; the other way round the copy would hold the
  // changed loop and restoreRecordingLoop() could not bring the old one back. followStarting_ is
  // cleared at the end of this method, which success and failure both reach unless the state is
  // destroyed.
  followStarting_ = true;
  sessionBeforeFollow_ = session();
  viewModel_->setLoop(session().loopMode(), false);
  bumpTransport();

  std::exception_ptr failure;
  try {
    const QString path = followOutPath();
    // The callback is optional, and an unset one counts as not suspended. A suspended application
    // starts nothing and gets its loop back at once.
    const bool suspended = deps_.applicationSuspended && deps_.applicationSuspended();
    if (!mounted_ || suspended) {
      if (mounted_) restoreRecordingLoop();
    } else {
      const QString referencePath = primaryPath_.value_or(pack_->activeVideoPath());
      QCoro::Task<void> starting =
          recording_->start(followCam_, path, packId_, primary_.get(), session().mirrored(), referencePath,
                            selfieMirrored_, range->first, range->second);
      co_await starting;
      if (life.destroyed()) co_return;
      // An inactive view model after start() means no recording is running, for example after a
      // cancelled countdown, so the loop is restored here. While it is active the loop stays off,
      // and finishFollowImpl() restores it later. A take that is already saved only needs the list
      // read again.
      if (mounted_ && recording_ && !recording_->active()) {
        restoreRecordingLoop();
        if (recording_->savedTake()) {
          auto loading = loadTakes();
          co_await loading;
          if (life.destroyed()) co_return;
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The failure was only kept in the catch block, so that this check comes before any member is
  // used to report it.
  if (life.destroyed()) co_return;
  if (failure) {
    logFollowFailure("starting", failure);
    restoreRecordingLoop();
    if (mounted_) {
      // The view model's own error text is preferred, with the general sentence as the fallback.
      const std::optional<QString> error = recording_ ? recording_->error() : std::nullopt;
      flash(error.value_or(QStringLiteral("录制失败，请重试")));
    }
  }
  followStarting_ = false;
  if (mounted_) {
    bumpTransport();
    rebuild();
  }
}

QCoro::Task<void> PracticeScreenState::finishFollow(bool showReview) {
  const Life life = this->life();
  return guarded(life, "finishing the recording", finishFollowImpl(showReview));
}

QCoro::Task<void> PracticeScreenState::finishFollowImpl(bool showReview) {
  const Life life = this->life();
  if (!recording_ || followBusy()) co_return;
  std::exception_ptr failure;
  try {
    std::optional<PracticeTake> take;
    // A take still pending after a failed save is saved again; any other status goes through
    // stop(), which may return no take.
    if (recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed) {
      QCoro::Task<PracticeTake> retrying = recording_->retrySave();
      take = co_await retrying;
    } else {
      QCoro::Task<std::optional<PracticeTake>> stopping = recording_->stop();
      take = co_await stopping;
    }
    if (life.destroyed() || !take) co_return;
    // Restored before the take is remembered, so a failure in storing the pack leaves the loop
    // already back.
    if (mounted_) restoreRecordingLoop();
    auto remembering = rememberFollowTake(*take);
    co_await remembering;
    // After gone() the code draws without asking mounted_; after destroyed() it still has to ask.
    // Keep the pairing when adding a step.
    if (life.gone()) co_return;
    rebuild();
    flash(QStringLiteral("已保存本机录像（共 ") + QString::number(packTakes_.size()) +
          QStringLiteral(" 条）· 点「录像历史」可对照/删条"));
    // The review opens only in follow mode and outside the handling of a camera loss, even when
    // the caller asked for it.
    if (showReview && !handlingCameraLoss_ && session().mode() == PracticeMode::follow) {
      auto reviewing = reviewTake(*take);
      co_await reviewing;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  if (failure) {
    logFollowFailure("finishing", failure);
    // A camera that still says it records after its stop failed is opened afresh, which
    // ends its recorder, so the next start begins a new recording.
    if (followCam_ && followCam_->isRecording() && recording_ && !recording_->active()) {
      followCam_ = nullptr;
      ++followPipCounter_;
      bumpTransport();
    }
    if (mounted_) {
      const std::optional<QString> error = recording_ ? recording_->error() : std::nullopt;
      flash(error.value_or(QStringLiteral("保存录像失败，请重试")));
    }
  }
}

// ---------------------------------------------------------------- camera loss

QCoro::Task<void> PracticeScreenState::onFollowCameraFatal(QString text) {
  const Life life = this->life();
  try {
    if (!mounted_ || session().mode() != PracticeMode::follow || handlingCameraLoss_) co_return;
    // Set before the first await: a second report arriving meanwhile returns above, and a
    // finishFollow() running at the same time skips its review.
    handlingCameraLoss_ = true;
    CameraLossOutcome outcome{.reported = text};
    std::optional<PracticeTake> take;
    if (recording_) {
      // Read before handleCameraLoss(), which may move the status on; afterwards it would no
      // longer tell what the loss interrupted.
      outcome.recordingWasRunning = statusIsOneOf(
          recording_.get(),
          {RecordingStatus::recording, RecordingStatus::starting, RecordingStatus::stopping, RecordingStatus::saving});
      try {
        QCoro::Task<std::optional<PracticeTake>> handling = recording_->handleCameraLoss();
        take = co_await handling;
      } catch (...) {
        // A failure here does not stop the handling. The take is dropped, so the branch below
        // looks for a pending save, and the message and the switch to solo still follow.
        logFollowFailure("handling the camera loss", std::current_exception());
        take.reset();
      }
      if (life.gone()) co_return;
      restoreRecordingLoop();
      if (take) {
        outcome.takeSaved = true;
        try {
          auto remembering = rememberFollowTake(*take);
          co_await remembering;
        } catch (...) {
          logFollowFailure("remembering the take after a camera loss", std::current_exception());
          // The take itself is saved at this point, so the outcome carries both facts and the
          // message can tell them apart.
          outcome.rememberFailed = true;
        }
        if (life.gone()) co_return;
      } else {
        outcome.pendingSaveFailed =
            recording_ && recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed;
      }
    }
    const bool canRetry =
        recording_ && recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed;
    if (deps_.prompts) {
      std::function<void()> retry;
      if (canRetry) {
        // The notice may outlive this state, so the action holds its own copy of life and checks
        // it before using this. It asks for no review.
        retry = [this, life] {
          if (!life.gone()) detachedFollow(finishFollow(false), "retrying the save");
        };
      }
      deps_.prompts->snack(cameraLossMessage(outcome), kCameraLossNotice,
                           canRetry ? QStringLiteral("重试保存") : QString(), std::move(retry));
    }
    followCam_ = nullptr;
    handlingCameraLoss_ = false;
    viewModel_->setMode(PracticeMode::solo);
    followStatus_.reset();
    ++followPipCounter_;
    bumpTransport();
    rebuild();
  } catch (...) {
    if (!life.destroyed()) {
      // Without this reset, the test at the top would ignore every later camera loss.
      handlingCameraLoss_ = false;
      reportFailure("camera loss", std::current_exception());
    }
  }
}

// ---------------------------------------------------------------- review and history

QCoro::Task<void> PracticeScreenState::reviewTake(PracticeTake take) {
  const Life life = this->life();
  if (!mounted_ || !deps_.prompts) co_return;
  QCoro::Task<std::optional<bool>> reviewing = deps_.prompts->reviewFollow(take.videoPath(), true);
  const std::optional<bool> compare = co_await reviewing;
  // None means dismissed, so only an explicit true opens the comparison.
  if (life.gone() || !compare || !*compare) co_return;
  auto opening = openTakeComparison(take);
  co_await opening;
}

QCoro::Task<void> PracticeScreenState::reviewLastFollow() {
  const Life life = this->life();
  try {
    auto loading = loadTakes();
    co_await loading;
    if (life.gone()) co_return;
    if (!packTakes_.isEmpty()) {
      auto reviewing = reviewTake(packTakes_.front());
      co_await reviewing;
      co_return;
    }
    // Reached when the pack has no takes: a recording known only by its path can still be played,
    // but there is no take to compare, hence the false passed to the review.
    const std::optional<QString> path = lastFollowPath_ ? lastFollowPath_ : pack_ ? pack_->lastFollowRecordingPath()
                                                                                    : std::nullopt;
    bool present = false;
    if (path) {
      auto checking = existsOnWorker(*path);
      present = co_await checking;
      if (life.gone()) co_return;
    }
    if (present && deps_.prompts) {
      QCoro::Task<std::optional<bool>> reviewing = deps_.prompts->reviewFollow(*path, false);
      co_await reviewing;
    } else {
      flash(QStringLiteral("还没有跟拍录像"));
    }
  } catch (...) {
    if (!life.destroyed()) reportFailure("reviewing", std::current_exception());
  }
}

QCoro::Task<void> PracticeScreenState::showTakeHistory() {
  const Life life = this->life();
  try {
    auto showing = showTakeHistoryImpl();
    co_await showing;
  } catch (...) {
    if (life.destroyed()) co_return;
    logFollowFailure("take history", std::current_exception());
    if (mounted_) flash(QStringLiteral("读取录像历史失败，原文件保持不变"));
  }
}

QCoro::Task<void> PracticeScreenState::showTakeHistoryImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  auto loading = loadTakes();
  co_await loading;
  if (life.gone() || !takeRepository_) co_return;
  QCoro::Task<std::int64_t> measuring = takeRepository_->ownedStorageBytesForPack(packId_);
  const std::int64_t bytes = co_await measuring;
  if (life.gone() || !deps_.prompts) co_return;
  TakeHistoryRequest request;
  request.takes = packTakes_;
  request.storedBytes = bytes;
  // The history may still be open when the state is gone; the copied life then makes a delete
  // answer false without touching this.
  request.deleteTake = [this, life](PracticeTake take) -> QCoro::Task<bool> {
    if (life.gone()) co_return false;
    auto deleting = deleteTakeFromHistory(std::move(take));
    co_return co_await deleting;
  };
  QCoro::Task<std::optional<PracticeTake>> picking = deps_.prompts->takeHistory(std::move(request));
  const std::optional<PracticeTake> picked = co_await picking;
  if (life.gone() || !picked) co_return;
  auto opening = openTakeComparison(*picked);
  co_await opening;
}

// True means the take was deleted. False covers a declined question, a missing prompt or
// repository, and a state destroyed right after the delete or while the compared take is dropped.
QCoro::Task<bool> PracticeScreenState::deleteTakeFromHistory(PracticeTake take) {
  const Life life = this->life();
  if (!mounted_ || !deps_.prompts || !takeRepository_) co_return false;
  QCoro::Task<bool> asking = deps_.prompts->confirmDeleteTake();
  const bool confirmed = co_await asking;
  if (!confirmed || life.gone() || !takeRepository_) co_return false;
  QCoro::Task<void> deleting = takeRepository_->deleteTake(take.id());
  co_await deleting;
  if (life.destroyed()) co_return false;
  // The deleted take may still be in use as the compared take or as the ghost, so each is let go
  // by id before the list is read again.
  if (comparedTake_ && comparedTake_->id() == take.id()) {
    auto dropping = dropComparedTake();
    co_await dropping;
    if (life.destroyed()) co_return false;
  }
  if (ghostTake_ && ghostTake_->id() == take.id()) {
    releasePlayerLater(std::move(ghost_));
    ghostTake_.reset();
    ghostOn_ = false;
  }
  if (!takeRepository_) co_return true;
  QCoro::Task<std::vector<PracticeTake>> listing = takeRepository_->listForPack(packId_);
  const std::vector<PracticeTake> remaining = co_await listing;
  if (life.destroyed()) co_return true;
  // A last recording that names a take still kept (a newer one) stays.
  const auto kept = [&remaining](const std::optional<QString> &path) {
    // Example: two takes name the same file and one is deleted. The other is still in remaining,
    // so the path counts as kept and is not cleared.
    return path && std::any_of(remaining.begin(), remaining.end(),
                               [&path](const PracticeTake &t) { return t.videoPath() == *path; });
  };
  if (lastFollowPath_ && *lastFollowPath_ == take.videoPath() && !kept(lastFollowPath_)) lastFollowPath_.reset();
  // The older single recording would come back with the next reading of the takes
  // while the pack still names it.
  if (take.id() == legacyTakeId(packId_) && pack_ && pack_->lastFollowRecordingPath() &&
      !kept(pack_->lastFollowRecordingPath()) && packRepository_) {
    const DancePack changed = pack_->copyWith({.clearLastFollowRecordingPath = true});
    QPointer<LocalPackRepository> repository = packRepository_;
    QCoro::Task<void> storing = repository->upsert(changed);
    co_await storing;
    if (life.destroyed()) co_return true;
    pack_ = (repository ? repository->byId(packId_) : std::nullopt).value_or(changed);
    lastFollowPath_.reset();
  }
  auto loading = loadTakes();
  co_await loading;
  if (life.destroyed()) co_return true;
  if (mounted_) rebuild();
  co_return true;
}

