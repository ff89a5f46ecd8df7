// The practice screen's follow recording: start, stop, auto-finish and retry through the
// recording view model, camera loss, the take list with the older single recording
// migrated into a take, the review and the take history.
#include "features/practice_screen/follow/follow_part.h"

#include <algorithm>
#include <exception>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ports/follow_cam_handle.h"
#include "core/run_detached.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/player_release.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/compare/compare_part.h"
#include "features/practice_screen/ghost/ghost_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/training/training_part.h"
#include "features/recording/recording_view_model.h"
#include "features/recording/take_repository.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/storage/run_on_worker.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {

constexpr milliseconds kCameraLossNotice = 5s;
// The end of a recording without a section: past any video.
constexpr std::int64_t kNoRecordingEndMs = 1073741824;

// Rethrows the stored exception to reach its message; nothing leaves this function, so it can be
// called from any failure path.
void logFollowFailure(const char *where, const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception &e) {
    qWarning().noquote() << "follow recording:" << where << "failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << "follow recording:" << where << "failed";
  }
}

// Takes the path by value, because the coroutine and the worker use it after the caller may have
// moved on. An empty path or a folder counts as missing.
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

// ---- the screen's follow operations ----

QCoro::Task<void> PracticeScreenState::toggleFollowRecord() {
  return guarded(life(), "follow recording", followPart().toggleRecord());
}
// FollowPart's own stops and save retries come through here as well, so they get the same guard as
// a call from the page.
QCoro::Task<void> PracticeScreenState::finishFollow(bool showReview) {
  return guarded(life(), "finishing the recording", followPart().finish(showReview));
}
QString PracticeScreenState::followOutPath() { return followPart().outPath(); }
QCoro::Task<void> PracticeScreenState::reviewLastFollow() { return followPart().reviewLast(); }
QCoro::Task<void> PracticeScreenState::reviewTake(PracticeTake take) { return followPart().reviewTake(std::move(take)); }
QCoro::Task<void> PracticeScreenState::showTakeHistory() { return followPart().showTakeHistory(); }
QCoro::Task<bool> PracticeScreenState::deleteTakeFromHistory(PracticeTake take) {
  return followPart().deleteTake(std::move(take));
}
QCoro::Task<void> PracticeScreenState::onFollowCameraFatal(QString text) {
  return followPart().onCameraFatal(std::move(text));
}
void PracticeScreenState::onFollowCamReady(FollowCamHandle *handle) { followPart().onCamReady(handle); }
void PracticeScreenState::toggleSelfieMirror() { followPart().toggleSelfieMirror(); }
RecordingViewModel *PracticeScreenState::recording() const { return followPart().recording(); }
bool PracticeScreenState::recordingActive() const { return followPart().recordingActive(); }
const std::optional<QString> &PracticeScreenState::followStatus() const { return followPart().status(); }
const QList<PracticeTake> &PracticeScreenState::packTakes() const { return followPart().takes(); }
bool PracticeScreenState::selfieMirrored() const { return followPart().selfieMirrored(); }
int PracticeScreenState::followPipCounter() const { return followPart().pipCounter(); }
bool PracticeScreenState::followRecording() const { return followPart().recordingNow(); }
bool PracticeScreenState::followIsBusy() const { return followPart().busy(); }
FollowMainButton PracticeScreenState::followMainButtonFace() const { return followPart().mainButtonFace(); }
FollowCamHandle *PracticeScreenState::followCam() const { return followPart().cam(); }
bool PracticeScreenState::handlingCameraLoss() const { return followPart().handlingCameraLoss(); }
bool PracticeScreenState::lastFollowFileExists() const { return followPart().lastFileExists(); }
const std::optional<QString> &PracticeScreenState::lastFollowPath() const { return followPart().lastPath(); }

// ---------------------------------------------------------------- reading

FollowPart::FollowPart(PracticeScreenState &screen) : screen_(screen) {}

FollowPart::~FollowPart() = default;

bool FollowPart::recordingActive() const { return recording_ && recording_->active(); }

bool FollowPart::recordingNow() const { return recording_ && recording_->status() == RecordingStatus::recording; }

// True while a start or a stop is under way. The flag covers the parts of toggleRecord() before
// and after the recorder's own statuses. Recording and a failed save do not count, as finish() has
// to be able to act on both.
bool FollowPart::busy() const {
  if (followStarting_) return true;
  if (!recording_) return false;
  switch (recording_->status()) {
    case RecordingStatus::countdown:
    case RecordingStatus::starting:
    case RecordingStatus::stopping:
    case RecordingStatus::saving: return true;
    default: return false;
  }
}

FollowMainButton FollowPart::mainButtonFace() const {
  return followMainButton(recording_ ? std::optional(recording_->status()) : std::nullopt, busy());
}

QString FollowPart::outPath() const { return followRecordingOutputPath(); }

// Null withdraws the camera. The handle is a plain pointer that is not owned here, so the preview
// has to report null before its handle ends.
void FollowPart::onCamReady(FollowCamHandle *handle) {
  followCam_ = handle;
  if (screen_.mounted_) screen_.bumpTransport();
}

void FollowPart::toggleSelfieMirror() {
  // The flag goes to the recorder at the start, so a switch during a recording would make the
  // display differ from what the recorder was told.
  if (!screen_.mounted_ || recordingActive()) return;
  selfieMirrored_ = !selfieMirrored_;
  screen_.rebuild();
}

void FollowPart::onRecordingChanged() {
  if (!screen_.mounted_ || !recording_) return;
  followStatus_ = followStatusFor(recording_->status(), recording_->seconds(), recording_->error());
  screen_.bumpTransport();
  screen_.rebuild();
}

void FollowPart::restoreRecordingLoop() {
  if (!sessionBeforeFollow_) return;
  // The exchange empties the saved session, so the first caller restores it and later calls do
  // nothing. That lets cancelling, failing and finishing each call this without knowing of the
  // others.
  const PracticeSession saved = *std::exchange(sessionBeforeFollow_, std::nullopt);
  // Position and speed stay as they are now. With a session saved at 12000 ms and playback at
  // 20000 ms, the loop settings come back but the position remains 20000.
  screen_.viewModel_->restore(saved.copyWith({.positionMs = screen_.positionMs(), .speed = screen_.referenceSpeed()}));
}

void FollowPart::discardTemporaryRecording(const QString &source, const PracticeTake &stored) {
  // When the stored take plays from the source file itself, that file is the recording and has to
  // stay.
  if (source.isEmpty() || QFileInfo(source).absoluteFilePath() == QFileInfo(stored.videoPath()).absoluteFilePath()) {
    return;
  }
  QString folder;
  try {
    folder = followRecordingsFolder();
  } catch (...) {
    // Without a known folder the origin of the file cannot be checked, so nothing is deleted.
    return;
  }
  // Only the recorder's own output is ours to delete.
  const QString inside = QDir(folder).absolutePath() + QLatin1Char('/');
  // The slash at the end of the prefix matters: for a folder /a/rec it keeps /a/rec2/x.mp4 from
  // matching.
  if (!QFileInfo(source).absoluteFilePath().startsWith(inside)) return;
  // The path is a parameter and not a capture: the lambda object is gone after this statement,
  // while parameters live in the coroutine's frame.
  runDetached([](QString path) -> QCoro::Task<void> {
    auto removing = runOnWorker([path] { return QFile::remove(path); });
    co_await removing;
  }(source), "removing a temporary recording");
}

// ---------------------------------------------------------------- the screen's moments

void FollowPart::attachRecorder() {
  PracticeScreenDependencies &deps = screen_.deps_;
  takeRepository_ = deps.takes;
  // A further call renews the repository pointer but keeps the recorder already made. Without a
  // repository there is no recorder, and the rest of this class treats that as nothing to record.
  if (recording_ || !takeRepository_) return;
  recording_ = deps.recordingFactory ? deps.recordingFactory(*takeRepository_)
                                     : std::make_unique<RecordingViewModel>(*takeRepository_);
  // The screen is the context object of both connections, which is what dispose() uses to cut
  // them.
  QObject::connect(recording_.get(), &RecordingViewModel::changed, &screen_, [this] { onRecordingChanged(); });
  QObject::connect(recording_.get(), &RecordingViewModel::takeStored, &screen_,
                   [this](QString source, PracticeTake stored) {
                     try {
                       discardTemporaryRecording(source, stored);
                     } catch (...) {
                       practice_screen_internal::logFailure("removing a temporary recording",
                                                            std::current_exception());
                     }
                   });
}

// Also clears the remembered path when the pack names none, so a path of the former pack is not
// carried over.
void FollowPart::adoptPack(const DancePack &pack) { lastFollowPath_ = pack.lastFollowRecordingPath(); }

// A failure to read the takes must not stop the screen from opening, so it ends here as a log
// entry and a status text.
QCoro::Task<void> FollowPart::loadTakesAtOpening() {
  const auto life = screen_.life();
  try {
    auto loading = loadTakes();
    co_await loading;
  } catch (...) {
    practice_screen_internal::logFailure("reading the takes", std::current_exception());
    if (!life.destroyed()) followStatus_ = QStringLiteral("录像历史读取失败，练习仍可继续；请检查本地索引");
  }
}

// Tells whether a countdown was there to cancel. The start that began it is still suspended in
// toggleRecord(), so followStarting_ stays set until that coroutine ends; its own restore then
// finds nothing left to do.
bool FollowPart::cancelCountdown() {
  if (!recording_ || recording_->status() != RecordingStatus::countdown) return false;
  recording_->cancelCountdown();
  restoreRecordingLoop();
  return true;
}

// Waits for nothing: a running recording is finished in the background, and a countdown or a start
// still under way is cancelled.
void FollowPart::windDownOnInactive() {
  if (recordingNow()) runDetached(screen_.finishFollow(false), "finishing the recording");
  cancelCountdown();
  if (recording_) recording_->cancelStart();
}

// Decides whether the page may go. A recording is finished first, then a failed save is tried once
// more; the answer is stay while something is unsaved or busy, again after a retry that succeeded,
// and go otherwise.
QCoro::Task<FollowPart::Leaving> FollowPart::windDownForLeaving(bool countdownCancelled) {
  const auto life = screen_.life();
  if (recordingNow()) {
    auto finishing = screen_.finishFollow(false);
    co_await finishing;
    if (life.gone()) co_return Leaving::stay;
  }
  // Tested after the stop above, so a save that failed just there gets its second attempt in the
  // same call.
  if (recording_ && recording_->status() == RecordingStatus::saveFailed && recording_->pendingTake()) {
    auto retrying = screen_.finishFollow(false);
    co_await retrying;
    if (life.gone()) co_return Leaving::stay;
    co_return recording_->status() == RecordingStatus::saveFailed ? Leaving::stay : Leaving::again;
  }
  // The start the countdown belonged to winds down at its next second, with nothing
  // left to do: it does not hold the page.
  const bool abandonedStart =
      countdownCancelled && followStarting_ && recording_ && recording_->status() == RecordingStatus::idle;
  // After a cancelled countdown followStarting_ still makes busy() true although the recorder is
  // idle; abandonedStart turns that one case into go.
  co_return busy() && !abandonedStart ? Leaving::stay : Leaving::go;
}

void FollowPart::modeChanged(PracticeMode mode, PracticeMode old) {
  if (mode == PracticeMode::follow) {
    // A moved counter makes FollowPageParts build a new preview, which opens the camera.
    ++followPipCounter_;
    followStatus_ = QStringLiteral("左侧看示范 · 右侧自拍取景可收起 · 录像仅存本机");
  } else if (old == PracticeMode::follow) {
    // The preview goes away with follow mode, and its handle must not be used for a later start.
    followCam_ = nullptr;
    followStatus_.reset();
    ++followPipCounter_;
  }
}

void FollowPart::tick(std::int64_t positionMs) {
  // Position ticks go on while the stop is awaited; the flag keeps them from starting a second
  // one.
  if (!recordingNow() || followAutoFinishing_) return;
  // An end of 0 or less means no section. With an end of 15000, a tick at 14990 returns and one at
  // 15010 finishes the recording; without a section the bound is about 12 days away.
  const std::int64_t end = recording_->sectionEndMs() > 0 ? recording_->sectionEndMs() : kNoRecordingEndMs;
  if (positionMs < end) return;
  followAutoFinishing_ = true;
  // self and life are parameters for the same reason as in discardTemporaryRecording(): captures
  // would end with the lambda object.
  runDetached(
      [](FollowPart *self, auto life) -> QCoro::Task<void> {
        try {
          auto finishing = self->screen_.finishFollow(true);
          co_await finishing;
        } catch (...) {
          practice_screen_internal::logFailure("finishing the recording at its end", std::current_exception());
        }
        // Reset after failure too, or a later recording would never finish by itself.
        if (!life.destroyed()) self->followAutoFinishing_ = false;
      }(this, screen_.life()),
      "finishing the recording");
}

void FollowPart::dispose() {
  if (!recording_) return;
  // Cut first, so signals sent during the recorder's dispose() no longer reach the handlers here.
  QObject::disconnect(recording_.get(), nullptr, &screen_, nullptr);
  recording_->dispose();
}

// ---------------------------------------------------------------- takes

QCoro::Task<void> FollowPart::loadTakes() {
  // The screen can be destroyed during any wait below, so life is taken before the first one and
  // asked after each, before a member is touched.
  const auto life = screen_.life();
  if (!takeRepository_) co_return;
  const QString &packId = screen_.packId_;
  QCoro::Task<std::vector<PracticeTake>> listing = takeRepository_->listForPack(packId);
  std::vector<PracticeTake> takes = co_await listing;
  if (life.destroyed()) co_return;
  packTakes_ = QList<PracticeTake>(takes.begin(), takes.end());

  // The repository's copy of the pack comes first, as it may be newer than the screen's; the
  // screen's copy serves when there is no repository.
  const std::optional<DancePack> pack = screen_.packRepository_ ? screen_.packRepository_->byId(packId) : screen_.pack_;
  if (pack && takeRepository_) {
    if (const std::optional<PracticeTake> legacy = legacyTakeFor(*pack)) {
      // Keeps the migration from repeating: a take with the same video, or any take already
      // migrated, recognised by its id prefix, counts as listed.
      const bool listed = std::any_of(packTakes_.begin(), packTakes_.end(), [&](const PracticeTake &t) {
        return t.videoPath() == legacy->videoPath() || t.id().startsWith(QStringLiteral("legacy_"));
      });
      if (!listed) {
        auto checking = existsOnWorker(legacy->videoPath());
        const bool present = co_await checking;
        if (life.destroyed()) co_return;
        // A path whose file is gone is not turned into a take, which would be an entry that cannot
        // play.
        if (present && takeRepository_) {
          QCoro::Task<PracticeTake> saving = takeRepository_->save(*legacy);
          co_await saving;
          if (life.destroyed() || !takeRepository_) co_return;
          // Read again instead of appending, so the list has the repository's own order and stored
          // values.
          QCoro::Task<std::vector<PracticeTake>> again = takeRepository_->listForPack(packId);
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

QCoro::Task<void> FollowPart::refreshLastFollowFile() {
  const auto life = screen_.life();
  // The path set in this session goes before the one the pack holds. It is copied, so a change
  // during the wait does not alter what is being checked.
  std::optional<QString> path = lastFollowPath_;
  if (!path && screen_.pack_) path = screen_.pack_->lastFollowRecordingPath();
  bool present = false;
  if (path) {
    auto checking = existsOnWorker(*path);
    present = co_await checking;
  }
  if (life.destroyed()) co_return;
  // Rebuilds only on a changed answer, so frequent reloads of the takes cause no needless redraw.
  if (lastFollowFileExists_ != present) {
    lastFollowFileExists_ = present;
    if (screen_.mounted_) screen_.rebuild();
  }
}

QCoro::Task<void> FollowPart::rememberFollowTake(PracticeTake take) {
  const auto life = screen_.life();
  if (screen_.pack_ && screen_.packRepository_) {
    const DancePack changed = screen_.pack_->copyWith({.lastFollowRecordingPath = take.videoPath()});
    // Held weakly, because the repository may be destroyed while the write is awaited; it is
    // tested again afterwards.
    QPointer<LocalPackRepository> repository = screen_.packRepository_;
    QCoro::Task<void> storing = repository->upsert(changed);
    co_await storing;
    if (life.destroyed()) co_return;
    // Reads the pack back to pick up what the repository now holds, and falls back to the copy
    // just written when it has none.
    screen_.pack_ = (repository ? repository->byId(screen_.packId_) : std::nullopt).value_or(changed);
  }
  // Set before the reload, since loadTakes() ends by checking whether the file at this path
  // exists.
  lastFollowPath_ = take.videoPath();
  auto loading = loadTakes();
  co_await loading;
}

// ---------------------------------------------------------------- start, stop, retry

QCoro::Task<void> FollowPart::toggleRecord() {
  // One button for several actions, chosen by the recorder's status. The order counts: countdown
  // is part of busy(), so it has to be tested before busy() turns the press away.
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Training and preparation give way to any press, also to one that then starts no recording.
  screen_.trainingPart().cancel();
  screen_.cancelPreparation();
  if (!recording_) co_return;
  const RecordingStatus status = recording_->status();
  if (status == RecordingStatus::countdown) {
    cancelCountdown();
    co_return;
  }
  if (status == RecordingStatus::saveFailed && recording_->pendingTake()) {
    // With a take still waiting to be stored, the press retries its save; a new recording could
    // not start without dealing with it first.
    auto retrying = screen_.finishFollow(true);
    co_await retrying;
    co_return;
  }
  if (busy()) co_return;
  if (status == RecordingStatus::recording) {
    auto finishing = screen_.finishFollow(true);
    co_await finishing;
    co_return;
  }
  if (!followCam_ || !followCam_->isReady()) {
    screen_.flash(QStringLiteral("摄像头尚未就绪"));
    co_return;
  }
  if (!screen_.pack_) co_return;

  std::optional<std::pair<std::int64_t, std::int64_t>> loop;
  // The active loop, if there is one, is offered as the section; position and duration are passed
  // along for the other case.
  if (const auto range = screen_.activeLoopRange()) loop = std::make_pair(range->startMs, range->endMs);
  const auto range = followRecordingRange(loop, screen_.positionMs(), screen_.durationMs());
  if (!range) {
    screen_.flash(QStringLiteral("当前片段无可录制时长"));
    co_return;
  }

  // Set before the first wait, so a second press meanwhile ends at the busy() test or cancels the
  // countdown.
  followStarting_ = true;
  // The copy has to be taken before setLoop() changes the session, or restoreRecordingLoop() would
  // bring back the changed one.
  sessionBeforeFollow_ = screen_.session();
  screen_.viewModel_->setLoop(screen_.session().loopMode(), false);
  screen_.bumpTransport();

  std::exception_ptr failure;
  try {
    const QString path = outPath();
    const bool suspended = screen_.deps_.applicationSuspended && screen_.deps_.applicationSuspended();
    if (!screen_.mounted_ || suspended) {
      // The app went to the background before the start: the session is put back, and the common
      // end below clears the starting flag.
      if (screen_.mounted_) restoreRecordingLoop();
    } else {
      const QString referencePath = screen_.primaryPath_.value_or(screen_.pack_->activeVideoPath());
      QCoro::Task<void> starting =
          recording_->start(followCam_, path, screen_.packId_, screen_.primary_.get(), screen_.session().mirrored(),
                            referencePath, selfieMirrored_, range->first, range->second);
      co_await starting;
      if (life.destroyed()) co_return;
      // The start returned but no recording is active, for instance after a cancelled countdown.
      // The session is put back here, as no finish() will follow.
      if (screen_.mounted_ && recording_ && !recording_->active()) {
        restoreRecordingLoop();
        // A take may already have been stored by then, and the list has to show it.
        if (recording_->savedTake()) {
          auto loading = loadTakes();
          co_await loading;
          if (life.destroyed()) co_return;
        }
      }
    }
  } catch (...) {
    // Kept for the code after the try, so success and failure share one end that clears
    // followStarting_.
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  if (failure) {
    logFollowFailure("starting", failure);
    restoreRecordingLoop();
    if (screen_.mounted_) {
      const std::optional<QString> error = recording_ ? recording_->error() : std::nullopt;
      // The recorder's own error text is more exact and goes first; the general one fills in.
      screen_.flash(error.value_or(QStringLiteral("录制失败，请重试")));
    }
  }
  // Left set, this would keep busy() true and block later starts and stops.
  followStarting_ = false;
  if (screen_.mounted_) {
    screen_.bumpTransport();
    screen_.rebuild();
  }
}

QCoro::Task<void> FollowPart::finish(bool showReview) {
  const auto life = screen_.life();
  // A start, stop or save under way is left alone, so two callers, such as a tick and a press, do
  // not stop the same recording twice.
  if (!recording_ || busy()) co_return;
  std::exception_ptr failure;
  try {
    std::optional<PracticeTake> take;
    // Here the video is already recorded and just its storing failed, so the save is repeated;
    // stop() is for a recording still running.
    if (recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed) {
      QCoro::Task<PracticeTake> retrying = recording_->retrySave();
      take = co_await retrying;
    } else {
      QCoro::Task<std::optional<PracticeTake>> stopping = recording_->stop();
      take = co_await stopping;
    }
    // Without a take there is nothing to remember, announce or show.
    if (life.destroyed() || !take) co_return;
    // Put back before the take is remembered, so the loop returns even if that step throws.
    if (screen_.mounted_) restoreRecordingLoop();
    auto remembering = rememberFollowTake(*take);
    co_await remembering;
    if (life.gone()) co_return;
    screen_.rebuild();
    screen_.flash(QStringLiteral("已保存本机录像（共 ") + QString::number(packTakes_.size()) +
                  QStringLiteral(" 条）· 点「录像历史」可对照/删条"));
    // The user may have left follow mode during the waits, and a camera loss shows its own
    // message, so the review opens in neither case.
    if (showReview && !handlingCameraLoss_ && screen_.session().mode() == PracticeMode::follow) {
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
      // Without a handle toggleRecord() answers that the camera is not ready, until the new
      // preview reports its own.
      followCam_ = nullptr;
      ++followPipCounter_;
      screen_.bumpTransport();
    }
    if (screen_.mounted_) {
      const std::optional<QString> error = recording_ ? recording_->error() : std::nullopt;
      screen_.flash(error.value_or(QStringLiteral("保存录像失败，请重试")));
    }
  }
}

// ---------------------------------------------------------------- camera loss

QCoro::Task<void> FollowPart::onCameraFatal(QString text) {
  // Saves what it can of the recording, tells the user and returns to solo practice. The steps
  // have their own error handling, so a failed save does not keep the screen in follow mode
  // without a camera.
  const auto life = screen_.life();
  try {
    // A camera may report its failure more than once; while the first report is being handled,
    // further ones are ignored.
    if (!screen_.mounted_ || screen_.session().mode() != PracticeMode::follow || handlingCameraLoss_) co_return;
    handlingCameraLoss_ = true;
    CameraLossOutcome outcome{.reported = text};
    std::optional<PracticeTake> take;
    if (recording_) {
      // Read before handleCameraLoss(), which may change the status that the message depends on.
      outcome.recordingWasRunning = statusIsOneOf(
          recording_.get(),
          {RecordingStatus::recording, RecordingStatus::starting, RecordingStatus::stopping, RecordingStatus::saving});
      try {
        QCoro::Task<std::optional<PracticeTake>> handling = recording_->handleCameraLoss();
        take = co_await handling;
      } catch (...) {
        logFollowFailure("handling the camera loss", std::current_exception());
        // Goes on as if no take was saved; the checks below then find out whether one is still
        // waiting.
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
          // The take itself is stored at this point, so the message has to differ from that of a
          // lost recording.
          outcome.rememberFailed = true;
        }
        if (life.gone()) co_return;
      } else {
        outcome.pendingSaveFailed =
            recording_ && recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed;
      }
    }
    // Worked out after the waits, from the recorder's present state, since the retry button makes
    // sense just while a take is still unsaved.
    const bool canRetry =
        recording_ && recording_->pendingTake() && recording_->status() == RecordingStatus::saveFailed;
    if (PracticePrompts *prompts = screen_.deps_.prompts) {
      std::function<void()> retry;
      if (canRetry) {
        // The notice can outlast the screen, so life is asked before anything of this object is
        // used.
        retry = [this, life] {
          if (!life.gone()) runDetached(screen_.finishFollow(false), "retrying the save");
        };
      }
      prompts->snack(cameraLossMessage(outcome), kCameraLossNotice, canRetry ? QStringLiteral("重试保存") : QString(),
                     std::move(retry));
    }
    // The lost camera's handle goes before the mode changes, so nothing reacting to that change
    // can pick it up.
    followCam_ = nullptr;
    handlingCameraLoss_ = false;
    screen_.viewModel_->setMode(PracticeMode::solo);
    followStatus_.reset();
    ++followPipCounter_;
    screen_.bumpTransport();
    screen_.rebuild();
  } catch (...) {
    if (!life.destroyed()) {
      // Without this reset a later camera loss would be ignored.
      handlingCameraLoss_ = false;
      screen_.reportFailure("camera loss", std::current_exception());
    }
  }
}

// ---------------------------------------------------------------- review and history

QCoro::Task<void> FollowPart::reviewTake(PracticeTake take) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || !screen_.deps_.prompts) co_return;
  // The answer says whether to compare the take with the reference; an empty answer or false ends
  // here. The take is a by-value parameter, so it is still there after the wait.
  QCoro::Task<std::optional<bool>> reviewing = screen_.deps_.prompts->reviewFollow(take.videoPath(), true);
  const std::optional<bool> compare = co_await reviewing;
  if (life.gone() || !compare || !*compare) co_return;
  auto opening = screen_.openTakeComparison(take);
  co_await opening;
}

// Opens the first take of a freshly read list. With an empty list it falls back to the remembered
// file, and with no such file it says that there is no recording yet.
QCoro::Task<void> FollowPart::reviewLast() {
  const auto life = screen_.life();
  try {
    auto loading = loadTakes();
    co_await loading;
    if (life.gone()) co_return;
    if (!packTakes_.isEmpty()) {
      auto reviewing = reviewTake(packTakes_.front());
      co_await reviewing;
      co_return;
    }
    const std::optional<DancePack> &pack = screen_.pack_;
    const std::optional<QString> path = lastFollowPath_ ? lastFollowPath_
                                        : pack          ? pack->lastFollowRecordingPath()
                                                        : std::nullopt;
    bool present = false;
    if (path) {
      auto checking = existsOnWorker(*path);
      present = co_await checking;
      if (life.gone()) co_return;
    }
    if (present && screen_.deps_.prompts) {
      // There is no take to compare in this case, so the answer is not used.
      QCoro::Task<std::optional<bool>> reviewing = screen_.deps_.prompts->reviewFollow(*path, false);
      co_await reviewing;
    } else {
      screen_.flash(QStringLiteral("还没有跟拍录像"));
    }
  } catch (...) {
    if (!life.destroyed()) screen_.reportFailure("reviewing", std::current_exception());
  }
}

QCoro::Task<void> FollowPart::showTakeHistory() {
  const auto life = screen_.life();
  try {
    auto showing = openTakeHistory();
    co_await showing;
  } catch (...) {
    if (life.destroyed()) co_return;
    logFollowFailure("take history", std::current_exception());
    // The list is read again from the repository on the next attempt, so the failure needs no
    // clean-up here.
    if (screen_.mounted_) screen_.flash(QStringLiteral("读取录像历史失败，原文件保持不变"));
  }
}

// Reads the takes and their size before the dialog opens, so both describe the same moment. A
// picked take leads to the comparison; closing without a pick ends here.
QCoro::Task<void> FollowPart::openTakeHistory() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  auto loading = loadTakes();
  co_await loading;
  if (life.gone() || !takeRepository_) co_return;
  QCoro::Task<std::int64_t> measuring = takeRepository_->ownedStorageBytesForPack(screen_.packId_);
  const std::int64_t bytes = co_await measuring;
  if (life.gone() || !screen_.deps_.prompts) co_return;
  TakeHistoryRequest request;
  request.takes = packTakes_;
  request.storedBytes = bytes;
  // The dialog calls this while it is open, possibly after the screen has gone; then nothing is
  // deleted and it gets false.
  request.deleteTake = [this, life](PracticeTake take) -> QCoro::Task<bool> {
    if (life.gone()) co_return false;
    auto deleting = deleteTake(std::move(take));
    co_return co_await deleting;
  };
  QCoro::Task<std::optional<PracticeTake>> picking = screen_.deps_.prompts->takeHistory(std::move(request));
  const std::optional<PracticeTake> picked = co_await picking;
  if (life.gone() || !picked) co_return;
  auto opening = screen_.openTakeComparison(*picked);
  co_await opening;
}

// Asks first, deletes in the repository, and then clears the references to the take held by the
// comparison, the ghost and the last recording, ending with a reload.
QCoro::Task<bool> FollowPart::deleteTake(PracticeTake take) {
  const auto life = screen_.life();
  const QString &packId = screen_.packId_;
  if (!screen_.mounted_ || !screen_.deps_.prompts || !takeRepository_) co_return false;
  QCoro::Task<bool> asking = screen_.deps_.prompts->confirmDeleteTake();
  const bool confirmed = co_await asking;
  // Asked again after the dialog, as the screen or the repository may have gone while it was open.
  if (!confirmed || life.gone() || !takeRepository_) co_return false;
  QCoro::Task<void> deleting = takeRepository_->deleteTake(take.id());
  co_await deleting;
  if (life.destroyed()) co_return false;
  // The comparison would otherwise go on holding a take that no longer exists.
  if (screen_.comparedTake() && screen_.comparedTake()->id() == take.id()) {
    auto dropping = screen_.comparePart().dropComparedTake();
    co_await dropping;
    if (life.destroyed()) co_return false;
  }
  screen_.ghostPart().forgetTake(take.id());
  if (!takeRepository_) co_return true;
  QCoro::Task<std::vector<PracticeTake>> listing = takeRepository_->listForPack(packId);
  // The list after the deletion decides whether a remembered path is still in use by another take.
  const std::vector<PracticeTake> remaining = co_await listing;
  if (life.destroyed()) co_return true;
  // A last recording that names a take still kept (a newer one) stays.
  const auto kept = [&remaining](const std::optional<QString> &path) {
    return path && std::any_of(remaining.begin(), remaining.end(),
                               [&path](const PracticeTake &t) { return t.videoPath() == *path; });
  };
  // With b.mp4 remembered, deleting the take of a.mp4 changes nothing here; deleting that of b.mp4
  // clears the path unless another take has the same file.
  if (lastFollowPath_ && *lastFollowPath_ == take.videoPath() && !kept(lastFollowPath_)) lastFollowPath_.reset();
  // The older single recording would come back with the next reading of the takes
  // while the pack still names it.
  std::optional<DancePack> &pack = screen_.pack_;
  if (take.id() == legacyTakeId(packId) && pack && pack->lastFollowRecordingPath() &&
      !kept(pack->lastFollowRecordingPath()) && screen_.packRepository_) {
    const DancePack changed = pack->copyWith({.clearLastFollowRecordingPath = true});
    QPointer<LocalPackRepository> repository = screen_.packRepository_;
    QCoro::Task<void> storing = repository->upsert(changed);
    co_await storing;
    if (life.destroyed()) co_return true;
    // Same reading back as in rememberFollowTake(), with the written copy as fallback.
    pack = (repository ? repository->byId(packId) : std::nullopt).value_or(changed);
    lastFollowPath_.reset();
  }
  // Runs last, when the pack no longer names a removed older recording; it renews the list and the
  // flag behind the review button.
  auto loading = loadTakes();
  co_await loading;
  if (life.destroyed()) co_return true;
  if (screen_.mounted_) screen_.rebuild();
  co_return true;
}
