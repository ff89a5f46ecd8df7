/*
 * Drives one practice page from opening a dance pack to leaving it. The constructor makes the
 * reference player and then the feature parts, which all work on this object; the player's change
 * signal feeds the transport's tick. Opening restores the session, finds or relocates the video,
 * readies the player and then sets ready_. Work that waits runs as coroutines, and each takes a
 * life token first and checks it after waiting, because the page may have closed meanwhile.
 * Changes reach the page through rebuild() and the revision counters. dispose() must run while the
 * parts and the player still exist, so the destructor calls it first.
 */
#include "features/practice_screen/practice_screen_state.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <QDebug>
#include <QFileInfo>

#include "core/playback_speed.h"
#include "core/state_error.h"
#include "core/unsupported_error.h"
#include "core/ports/video_picker.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/angles/angles_part.h"
#include "features/practice_screen/annotations/annotations_part.h"
#include "features/practice_screen/beats/beats_part.h"
#include "features/practice_screen/compare/compare_part.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/ghost/ghost_part.h"
#include "features/practice_screen/sections/sections_part.h"
#include "features/practice_screen/training/training_part.h"
#include "features/practice_screen/transport/transport_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/recording/take_repository.h"
#include "infrastructure/storage/run_on_worker.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

const QString kRelocateMessage =
    QStringLiteral("请选择同一段示范视频。练习段和录像会保留；选择不同内容后，原起止点可能需要调整。");

}  // namespace

// ---------------------------------------------------------------- creation

PracticeScreenState::PracticeScreenState(QString packId, bool resume, PracticeScreenDependencies dependencies,
                                         QObject *parent)
    : QObject(parent), packId_(std::move(packId)), resume_(resume), deps_(std::move(dependencies)) {
  // Checked before anything is built, because the factory is called without a further test below
  // and the tick connection needs the player it returns.
  if (!deps_.playerFactory) throw std::invalid_argument("PracticeScreenState needs a player factory");
  timers_ = deps_.timers ? deps_.timers : makeSteadyPracticeTimers();
  // Starts on an empty session; openPractice fills it from the stored pack once that is found.
  viewModel_ = new PracticeViewModel(PracticeSession(), this);
  connect(viewModel_, &PracticeViewModel::changed, this, [this] {
    // A paused player sends no ticks: the new range reaches it now, so the next play
    // starts the gapless loop instead of a plain run that seeks back at B.
    // (None during a training run, as in the tick.)
    const std::optional<LoopRange> range = trainingPart().queue() ? std::nullopt : activeLoopRange();
    // The comparison keeps the many changes that leave the loop alone from reconfiguring the
    // player. An empty range counts as a difference too, so clearing the loop also reaches it.
    if (mounted_ && primary_ && range != primary_->loopRange()) {
      runDetached(primary_->configurePracticeLoop(range), "loop range");
    }
    emit pageChanged();
  });
  primary_ = deps_.playerFactory();
  // The parts get a reference to an object still under construction: the view model and the player
  // exist by now, but a part made further down does not.
  transportPart_ = std::make_unique<TransportPart>(*this);
  sectionsPart_ = std::make_unique<SectionsPart>(*this);
  trainingPart_ = std::make_unique<TrainingPart>(*this);
  beatsPart_ = std::make_unique<BeatsPart>(*this);
  annotationsPart_ = std::make_unique<AnnotationsPart>(*this);
  followPart_ = std::make_unique<FollowPart>(*this);
  comparePart_ = std::make_unique<ComparePart>(*this);
  anglesPart_ = std::make_unique<AnglesPart>(*this);
  ghostPart_ = std::make_unique<GhostPart>(*this);
  // An exception must not travel out of a slot through Qt's signal dispatch, so a failing tick is
  // logged and the next change simply ticks again.
  connect(primary_.get(), &MediaPlayerController::changed, this, [this] {
    try {
      transportPart().tick();
    } catch (...) {
      logFailure("tick", std::current_exception());
    }
  });
}

// dispose() goes first because it still uses the parts and the player. If the page was disposed
// earlier, that call returns at once on mounted_.
PracticeScreenState::~PracticeScreenState() {
  dispose();
  *alive_ = false;
}

const PracticeSession &PracticeScreenState::session() const { return viewModel_->current(); }

QString PracticeScreenState::failureMessage(const std::exception_ptr &failure) { return failureText(failure); }
QString PracticeScreenState::failureDetail(const std::exception_ptr &failure) {
  return practice_screen_internal::failureDetail(failure);
}

// Awaits a step and turns its exception into a report. The token is passed in by value, so it can
// be asked after this object is gone, when calling reportFailure would touch freed memory. `where`
// is kept as a bare pointer across the wait, so pass a string literal.
QCoro::Task<void> PracticeScreenState::guarded(Life life, const char *where, QCoro::Task<void> step) {
  try {
    co_await step;
  } catch (...) {
    if (!life.destroyed()) reportFailure(where, std::current_exception());
  }
}

// The log entry is written even after the page has closed; the message to the user needs a mounted
// page.
void PracticeScreenState::reportFailure(const char *where, const std::exception_ptr &error) {
  logFailure(where, error);
  if (mounted_ && deps_.prompts) deps_.prompts->notify(QStringLiteral("操作未能完成：") + failureText(error));
}

void PracticeScreenState::snackbar(QString text, milliseconds duration) {
  if (!mounted_) return;
  // Sheets are preferred because they honour the duration; the prompts fallback drops it.
  if (deps_.sheets) {
    deps_.sheets->snackbar(std::move(text), duration);
  } else if (deps_.prompts) {
    deps_.prompts->notify(std::move(text));
  }
}

// Returns true once the repository has taken the change. On failure pack_ goes back to the
// repository's copy and the page is refreshed; then the caller gets either false, with a snackbar
// shown here, or, with `rethrow`, the exception and no snackbar, so the user is not told twice. A
// missing repository throws StateError in both cases.
QCoro::Task<bool> PracticeScreenState::storePackChange(DancePack changed, QString failurePrefix, bool rethrow) {
  const Life life = this->life();
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository) throw StateError(QStringLiteral("舞段未就绪"));
  std::exception_ptr failure;
  try {
    auto awaited = repository->upsert(changed);
    co_await awaited;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Asks destroyed() rather than gone(): a closed page that still exists must have its pack_ put
  // back too, and just the refreshing below depends on mounted_.
  if (life.destroyed()) co_return false;
  logFailure("storing the pack", failure);
  // The screen never shows a change that was not stored.
  if (repository) {
    if (std::optional<DancePack> stored = repository->byId(changed.id())) pack_ = stored;
  }
  if (mounted_) {
    beatsPart().updateLiveCount();
    rebuild();
    bumpTransport();
    bumpCount();
    if (!rethrow) snackbar(failurePrefix + failureMessage(failure));
  }
  if (rethrow) std::rethrow_exception(failure);
  co_return false;
}

// Shows the change before it is stored: pack_ is replaced first, and storePackChange puts the
// stored pack back if writing fails. The count is therefore recomputed after the wait in both
// outcomes.
QCoro::Task<bool> PracticeScreenState::storeBeatsChange(DancePack changed, QString failurePrefix) {
  const Life life = this->life();
  pack_ = changed;
  auto storing = storePackChange(std::move(changed), std::move(failurePrefix));
  const bool stored = co_await storing;
  if (life.gone()) co_return false;
  beatsPart().updateLiveCount();
  bumpTransport();
  bumpCount();
  // A failed store has already rebuilt the page inside storePackChange.
  if (stored) rebuild();
  co_return stored;
}

// ---------------------------------------------------------------- opening

QCoro::Task<void> PracticeScreenState::bootstrap(bool chooseFile) {
  const Life life = this->life();
  // One opening at a time: a second request during a running one is dropped, not queued.
  if (bootstrapping_ || !mounted_) co_return;
  bootstrapping_ = true;
  // Clearing both ready_ and the old error puts a retry back to the opening state, and handleKey
  // ignores keys until ready_ is set again.
  ready_ = false;
  openError_.reset();
  rebuild();
  std::exception_ptr failure;
  try {
    auto openPracticeCall = openPractice(chooseFile);
    co_await openPracticeCall;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.gone()) co_return;
  // Reset after a failure as well, otherwise a retry would be turned away by the check at the top.
  bootstrapping_ = false;
  rebuild();
  if (failure) reportFailure("opening", failure);
}

// Expected failures set openError_ and return normally. Exceptions inside the large try block end
// in a general openError_; those thrown before it reach bootstrap, which reports them.
QCoro::Task<void> PracticeScreenState::openPractice(bool chooseFile) {
  const Life life = this->life();
  packRepository_ = deps_.packs;
  followPart().attachRecorder();
  const std::optional<DancePack> found = packRepository_ ? packRepository_->byId(packId_) : std::nullopt;
  if (!found) {
    openError_ = QStringLiteral("找不到这个舞段");
    rebuild();
    co_return;
  }
  viewModel_->restoreFromPack(*found, resume_);
  // A copy, because the speed and position are applied several waits later and the live session
  // may have changed by then.
  const PracticeSession restored = viewModel_->current();

  pack_ = found;
  setMirrorView(found->mirrorDefault());
  followPart().adoptPack(*found);
  comparePart().restore(*found);
  rebuild();

  // The takes are read while the video is checked and opened; only the compare take
  // and the chrome shown when ready need them.
  auto loadTakesCall = followPart().loadTakesAtOpening();

  bool failed = false;
  try {
    DancePack current = packRepository_->byId(packId_).value_or(*found);
    bool present = false;
    // With chooseFile the check is skipped and `present` stays false, so the user is asked for a
    // video even if the current file exists.
    if (!chooseFile) {
      auto fileExistsCall = fileExists(current.activeVideoPath());
      present = co_await fileExistsCall;
    }
    if (life.gone()) co_return;
    if (!present) {
      auto relocateMissingPackVideoCall = relocateMissingPackVideo(kRelocateMessage);
      const bool relocated = co_await relocateMissingPackVideoCall;
      if (life.gone()) co_return;
      if (!relocated) {
        openError_ = QStringLiteral("尚未选择可用视频，请重新选择或稍后重试");
        rebuild();
        co_return;
      }
      // Relocation stored a new path, so the pack is read again; going on with the older copy
      // would open the missing file.
      current = packRepository_ ? packRepository_->byId(packId_).value_or(current) : current;
      pack_ = current;
    }

    primaryPath_ = current.activeVideoPath();
    // Only a flag is set in the handler, because C++ forbids co_await inside a catch block and the
    // file check below has to wait.
    bool openFailed = false;
    try {
      auto openCall = primary_->open(*primaryPath_);
      co_await openCall;
    } catch (...) {
      logFailure("opening the reference video", std::current_exception());
      openFailed = true;
    }
    if (life.gone()) co_return;
    if (openFailed) {
      auto fileExistsCall2 = fileExists(*primaryPath_);
      const bool stillThere = co_await fileExistsCall2;
      if (life.gone()) co_return;
      openError_ = stillThere ? QStringLiteral(
                                    "播放器无法打开这个文件。请确认视频已完整下载；也可以重新选择同一段舞蹈的兼容版本"
                                    "（MP4，H.264 视频和 AAC 音频）。")
                              : QStringLiteral("示范视频找不到了，请重新选择同一段视频。");
      rebuild();
      co_return;
    }
    co_await loadTakesCall;
    if (life.gone()) co_return;
    // If the remembered take is no longer among those loaded, the loop matches nothing and no take
    // is adopted.
    if (found->compareTakeId()) {
      for (const PracticeTake &take : followPart().takes()) {
        if (take.id() == *found->compareTakeId()) {
          comparePart().adoptTake(take);
          break;
        }
      }
    }
    auto setMutedCall = primary_->setMuted(current.muted());
    co_await setMutedCall;
    if (life.gone()) co_return;
    auto setSpeedCall = primary_->setSpeed(restored.speed());
    co_await setSpeedCall;
    if (life.gone()) co_return;
    const std::int64_t duration = primary_->duration().count();
    // Keeps a stale position inside the video: with a duration of 60000 ms, a saved 75000 becomes
    // 60000. The inner max keeps the upper bound from falling below 0, which std::clamp requires;
    // a duration of 0 gives a start of 0 and no seek.
    const std::int64_t start = std::clamp<std::int64_t>(restored.positionMs(), 0, std::max<std::int64_t>(duration, 0));
    auto pauseCall = primary_->pause();
    co_await pauseCall;
    if (life.gone()) co_return;
    // The page is drawn before the one exact seek to the resume position (a new player
    // shows the first frame already); the transport waits for the seek.
    const bool resumes = start > 0;
    const int g = transportPart().nextPlayGeneration();
    transportPart().setBusy(resumes);
    ready_ = true;
    rebuild();
    if (resume_ && !isPlaybackSpeed(found->lastSpeed())) flash(kStoredSpeedRefused);
    if (resumes) {
      // Held back so that the transition is finished and the transport refreshed before the error
      // goes on to the outer handler.
      std::exception_ptr seekFailure;
      try {
        auto seekCall = primary_->seek(milliseconds(start));
        co_await seekCall;
      } catch (...) {
        seekFailure = std::current_exception();
      }
      if (life.gone()) co_return;
      transportPart().finishTransition(g);
      bumpTransport();
      if (seekFailure) std::rethrow_exception(seekFailure);
    }
  } catch (...) {
    logFailure("getting practice ready", std::current_exception());
    failed = true;
  }
  if (failed && !life.gone()) {
    openError_ = QStringLiteral("练习未能就绪，请重试或返回练习库。");
    rebuild();
  }
}

// Returns true only when the repository has moved the pack to the chosen file. Declining, picking
// nothing, a closed page and a failure all give false; a failure is also flashed to the user.
QCoro::Task<bool> PracticeScreenState::relocateMissingPackVideo(QString message) {
  const Life life = this->life();
  if (!packRepository_ || !mounted_ || !deps_.prompts) co_return false;
  auto askRelocateVideoCall = deps_.prompts->askRelocateVideo(message);
  const bool choose = co_await askRelocateVideoCall;
  if (!choose || life.gone()) co_return false;
  std::exception_ptr failure;
  try {
    // The local shared pointer keeps the picker alive while its dialog is open.
    std::shared_ptr<VideoPicker> picker = deps_.picker;
    if (!picker) co_return false;
    QCoro::Task<std::optional<QString>> picking = picker->pickPracticeVideo(std::nullopt);
    const std::optional<QString> path = co_await picking;
    if (life.gone() || !path || path->isEmpty() || !packRepository_) co_return false;
    QCoro::Task<DancePack> relocating = packRepository_->relocateMainVideo(packId_, *path);
    DancePack relocated = co_await relocating;
    // The repository has already switched files here, so pack_ and primaryPath_ follow even on a
    // closed page, as long as the object exists.
    if (life.destroyed()) co_return false;
    pack_ = relocated;
    primaryPath_ = relocated.activeVideoPath();
    if (mounted_) rebuild();
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.gone()) co_return false;
  logFailure("relocating the video", failure);
  flash(QStringLiteral("重新定位失败：") + failureText(failure));
  co_return false;
}

// ---------------------------------------------------------------- lifecycle

void PracticeScreenState::applicationInactive() {
  try {
    if (!mounted_) return;
    transportPart().interrupt();
    // Pausing is not waited for; the cancelling below proceeds meanwhile. The lambda captures
    // nothing and takes parameters instead: a coroutine copies its parameters into its frame,
    // while captures would die with the temporary lambda at the first suspension.
    runDetached(
        [](PracticeScreenState *self, Life life) -> QCoro::Task<void> {
          bool failed = false;
          try {
            auto pausePlayersCall = self->pausePlayers();
            co_await pausePlayersCall;
          } catch (...) {
            logFailure("pausing on deactivation", std::current_exception());
            failed = true;
          }
          if (failed && !life.gone()) self->flash(QStringLiteral("练习暂停未完成，请返回后重试"));
        }(this, life()),
        "pausing on deactivation");
    cancelPreparation();
    trainingPart().cancel();
    followPart().windDownOnInactive();
    bumpTransport();
  } catch (...) {
    logFailure("deactivation", std::current_exception());
  }
}

QCoro::Task<void> PracticeScreenState::leave() {
  const Life life = this->life();
  // A second back press while the first leave runs (or after it) does nothing.
  if (leaving_ || popped_ || !mounted_) co_return;
  leaving_ = true;
  std::exception_ptr failure;
  try {
    auto leaveCall = leaveImpl();
    co_await leaveCall;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  // Released so that a user who chose to stay can leave later. After a completed leave, popped_
  // keeps further requests out.
  leaving_ = false;
  if (failure) reportFailure("leaving", failure);
}

QCoro::Task<void> PracticeScreenState::leaveImpl() {
  const Life life = this->life();
  bool countdownCancelled = false;
  // Winding down may ask for another round, and each round stops playback, training and
  // preparation afresh. countdownCancelled is kept across rounds, so a countdown stopped in the
  // first is still known in the second.
  for (;;) {
    transportPart().invalidate();
    trainingPart().cancel();
    cancelPreparation();
    if (followPart().cancelCountdown()) countdownCancelled = true;
    auto windingDown = followPart().windDownForLeaving(countdownCancelled);
    const FollowPart::Leaving next = co_await windingDown;
    if (life.gone() || next == FollowPart::Leaving::stay) co_return;
    if (next == FollowPart::Leaving::again) continue;
    break;
  }
  if (transportBusy()) {
    try {
      auto pauseAllCall = transportPart().pauseAll();
      co_await pauseAllCall;
    } catch (...) {
      logFailure("pausing before leaving", std::current_exception());
    }
    if (life.gone()) co_return;
  }
  // Dropped before the explicit save, so that a delayed save does not follow it.
  transportPart().cancelScheduledSave();
  bool saveFailed = false;
  try {
    auto persistProgressCall = transportPart().saveProgress(true);
    co_await persistProgressCall;
  } catch (...) {
    logFailure("saving progress on leaving", std::current_exception());
    saveFailed = true;
  }
  if (life.gone() || popped_) co_return;
  // A failed save never keeps the user on the page.
  if (saveFailed && deps_.prompts) deps_.prompts->notify(kProgressSaveFailed);
  // Set before pop(), which may close this page or lead back into leave().
  popped_ = true;
  if (deps_.pop) deps_.pop();
}

QCoro::Task<void> PracticeScreenState::backRequested() {
  if (!mounted_) co_return;
  // In fullscreen, back returns to the normal page with its chrome shown; leaving takes another
  // request.
  if (fullscreen_) {
    fullscreen_ = false;
    chromeHidden_ = false;
    rebuild();
    co_return;
  }
  auto leaveCall = leave();
  co_await leaveCall;
}

// Runs once, guarded by mounted_. Timers and features stop first and the final save follows while
// the player is still there to be read. Exceptions are caught because the destructor calls this,
// and one escaping there would end the program.
void PracticeScreenState::dispose() {
  if (!mounted_) return;
  try {
    beatsPart().suspendCues();
    transportPart().stop();
    trainingPart().dispose();
    // Both features write the take's offset: saving one whose change was already stored
    // would put its older value back over the other's.
    comparePart().stop();
    ghostPart().stop();
    transportPart().finalSave();
  } catch (...) {
    logFailure("disposing", std::current_exception());
  }
  mounted_ = false;
  // Disconnected before the player is handed over, so changes it signals during release no longer
  // cause ticks.
  disconnect(primary_.get(), nullptr, this, nullptr);
  runDetached(releaseDetached(std::move(primary_)), "releasing the reference player");
  comparePart().releasePlayers();
  ghostPart().releasePlayer();
  followPart().dispose();
}

QCoro::Task<void> PracticeScreenState::drainWrites() {
  // Falls back to the injected repository when opening has not yet set packRepository_.
  QPointer<LocalPackRepository> repository =
      packRepository_ ? packRepository_ : QPointer<LocalPackRepository>(deps_.packs);
  if (!repository) co_return;
  auto drainCall = repository->drain();
  co_await drainCall;
}

// ---------------------------------------------------------------- keys and chrome

bool PracticeScreenState::handleKey(PracticeKey key) {
  try {
    if (!mounted_ || !ready_ || openError_) return false;
    // Releases and auto-repeat are ignored, so holding space toggles playback once.
    if (!key.down || key.autoRepeat) return false;
    if (deps_.isEditingText && deps_.isEditingText()) return false;
    enum class Name { space, comma, period };
    std::optional<Name> name;
    if (key.key == Qt::Key_Space) name = Name::space;
    if (key.key == Qt::Key_Comma) name = Name::comma;
    if (key.key == Qt::Key_Period) name = Name::period;
    // Every other key (Esc, Tab, Enter in a dialog) keeps its ordinary meaning, also
    // while a recording runs.
    if (!name) return false;
    // Reports the key as handled without acting, so playback and the count window stay untouched
    // during a recording.
    if (recordingActive()) return true;
    switch (*name) {
      case Name::space: togglePlay(); break;
      case Name::comma: runDetached(beatsPart().nudgeEightWindow(-1), "eight-count nudge"); break;
      case Name::period: runDetached(beatsPart().nudgeEightWindow(1), "eight-count nudge"); break;
    }
    return true;
  } catch (...) {
    logFailure("key", std::current_exception());
    return false;
  }
}

void PracticeScreenState::toggleChrome() {
  chromeHidden_ = !chromeHidden_;
  rebuild();
}

void PracticeScreenState::showChrome() {
  chromeHidden_ = false;
  rebuild();
}

void PracticeScreenState::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  // Entering hides the chrome and leaving shows it, whatever it was before.
  chromeHidden_ = fullscreen_;
  rebuild();
}

// ---------------------------------------------------------------- reading

std::int64_t PracticeScreenState::positionMs() const { return primary_ ? primary_->position().count() : 0; }
std::int64_t PracticeScreenState::durationMs() const { return primary_ ? primary_->duration().count() : 0; }
bool PracticeScreenState::playing() const { return playingNow(); }
bool PracticeScreenState::playingNow() const { return primary_ && primary_->isPlaying(); }
double PracticeScreenState::referenceSpeed() const { return primary_ ? primary_->speed() : 1.0; }

// ---------------------------------------------------------------- revisions

void PracticeScreenState::bumpTransport() {
  // Counted up before the signal, so a listener that reads the revision back sees the new number.
  ++transportRevision_;
  emit transportRevisionChanged(transportRevision_);
}

void PracticeScreenState::bumpCount() {
  ++countRevision_;
  emit countRevisionChanged(countRevision_);
}

void PracticeScreenState::bumpCompare() {
  ++compareRevision_;
  emit compareRevisionChanged(compareRevision_);
}

