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
#include "core/time/epoch_clock.h"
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

CompareListen listenFromName(const QString &name) { return compareListenFromPack(name, false); }

}  // namespace

// ---------------------------------------------------------------- creation

PracticeScreenState::PracticeScreenState(QString packId, bool resume, PracticeScreenDependencies dependencies,
                                         QObject *parent)
    : QObject(parent), packId_(std::move(packId)), resume_(resume), deps_(std::move(dependencies)) {
  if (!deps_.playerFactory) throw std::invalid_argument("PracticeScreenState needs a player factory");
  timers_ = deps_.timers ? deps_.timers : makeSteadyPracticeTimers();
  viewModel_ = new PracticeViewModel(PracticeSession(), this);
  connect(viewModel_, &PracticeViewModel::changed, this, [this] {
    // A paused player sends no ticks: the new range reaches it now, so the next play
    // starts the gapless loop instead of a plain run that seeks back at B.
    // (None during a training run, as in the tick.)
    const std::optional<LoopRange> range = trainingPart().queue() ? std::nullopt : activeLoopRange();
    if (mounted_ && primary_ && range != primary_->loopRange()) {
      detached(primary_->configurePracticeLoop(range), "loop range");
    }
    emit pageChanged();
  });
  primary_ = deps_.playerFactory();
  transportPart_ = std::make_unique<TransportPart>(*this);
  sectionsPart_ = std::make_unique<SectionsPart>(*this);
  trainingPart_ = std::make_unique<TrainingPart>(*this);
  beatsPart_ = std::make_unique<BeatsPart>(*this);
  annotationsPart_ = std::make_unique<AnnotationsPart>(*this);
  followPart_ = std::make_unique<FollowPart>(*this);
  comparePart_ = std::make_unique<ComparePart>(*this);
  anglesPart_ = std::make_unique<AnglesPart>(*this);
  ghostPart_ = std::make_unique<GhostPart>(*this);
  connect(primary_.get(), &MediaPlayerController::changed, this, [this] {
    try {
      transportPart().tick();
    } catch (...) {
      logFailure("tick", std::current_exception());
    }
  });
}

PracticeScreenState::~PracticeScreenState() {
  dispose();
  *alive_ = false;
}

const PracticeSession &PracticeScreenState::session() const { return viewModel_->current(); }

QString PracticeScreenState::failureMessage(const std::exception_ptr &failure) { return failureText(failure); }
QString PracticeScreenState::failureDetail(const std::exception_ptr &failure) {
  return practice_screen_internal::failureDetail(failure);
}

QCoro::Task<void> PracticeScreenState::guarded(Life life, const char *where, QCoro::Task<void> step) {
  try {
    co_await step;
  } catch (...) {
    if (!life.destroyed()) reportFailure(where, std::current_exception());
  }
}

void PracticeScreenState::reportFailure(const char *where, const std::exception_ptr &error) {
  logFailure(where, error);
  if (mounted_ && deps_.prompts) deps_.prompts->notify(QStringLiteral("操作未能完成：") + failureText(error));
}

void PracticeScreenState::snackbar(QString text, milliseconds duration) {
  if (!mounted_) return;
  if (deps_.sheets) {
    deps_.sheets->snackbar(std::move(text), duration);
  } else if (deps_.prompts) {
    deps_.prompts->notify(std::move(text));
  }
}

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

QCoro::Task<bool> PracticeScreenState::storeBeatsChange(DancePack changed, QString failurePrefix) {
  const Life life = this->life();
  pack_ = changed;
  auto storing = storePackChange(std::move(changed), std::move(failurePrefix));
  const bool stored = co_await storing;
  if (life.gone()) co_return false;
  beatsPart().updateLiveCount();
  bumpTransport();
  bumpCount();
  if (stored) rebuild();
  co_return stored;
}

// ---------------------------------------------------------------- opening

QCoro::Task<void> PracticeScreenState::bootstrap(bool chooseFile) {
  const Life life = this->life();
  if (bootstrapping_ || !mounted_) co_return;
  bootstrapping_ = true;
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
  bootstrapping_ = false;
  rebuild();
  if (failure) reportFailure("opening", failure);
}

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
  const PracticeSession restored = viewModel_->current();

  pack_ = found;
  setMirrorView(found->mirrorDefault());
  followPart().adoptPack(*found);
  compareOffsetSec_ = std::clamp(found->compareOffsetSec(), -2.0, 2.0);
  compareListen_ = listenFromName(found->compareListen());
  if (found->muted()) compareListen_ = CompareListen::mute;
  rebuild();

  auto loadTakesCall = followPart().loadTakesAtOpening();
  co_await loadTakesCall;
  if (life.gone()) co_return;

  bool failed = false;
  try {
    if (found->compareTakeId()) {
      for (const PracticeTake &take : followPart().takes()) {
        if (take.id() == *found->compareTakeId()) {
          comparedTake_ = take;
          comparedTakeMirrored_ = take.selfieMirrored();
          compareOffsetSec_ = std::clamp(take.manualOffsetSec(), -2.0, 2.0);
          break;
        }
      }
    }
    DancePack current = packRepository_->byId(packId_).value_or(*found);
    bool present = false;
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
      current = packRepository_ ? packRepository_->byId(packId_).value_or(current) : current;
      pack_ = current;
    }

    primaryPath_ = current.activeVideoPath();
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
    auto setMutedCall = primary_->setMuted(current.muted());
    co_await setMutedCall;
    if (life.gone()) co_return;
    auto setSpeedCall = primary_->setSpeed(restored.speed());
    co_await setSpeedCall;
    if (life.gone()) co_return;
    const std::int64_t duration = primary_->duration().count();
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

QCoro::Task<bool> PracticeScreenState::relocateMissingPackVideo(QString message) {
  const Life life = this->life();
  if (!packRepository_ || !mounted_ || !deps_.prompts) co_return false;
  auto askRelocateVideoCall = deps_.prompts->askRelocateVideo(message);
  const bool choose = co_await askRelocateVideoCall;
  if (!choose || life.gone()) co_return false;
  std::exception_ptr failure;
  try {
    std::shared_ptr<VideoPicker> picker = deps_.picker;
    if (!picker) co_return false;
    QCoro::Task<std::optional<QString>> picking = picker->pickPracticeVideo(std::nullopt);
    const std::optional<QString> path = co_await picking;
    if (life.gone() || !path || path->isEmpty() || !packRepository_) co_return false;
    QCoro::Task<DancePack> relocating = packRepository_->relocateMainVideo(packId_, *path);
    DancePack relocated = co_await relocating;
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
    detached(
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
  leaving_ = false;
  if (failure) reportFailure("leaving", failure);
}

QCoro::Task<void> PracticeScreenState::leaveImpl() {
  const Life life = this->life();
  bool countdownCancelled = false;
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
  popped_ = true;
  if (deps_.pop) deps_.pop();
}

QCoro::Task<void> PracticeScreenState::backRequested() {
  if (!mounted_) co_return;
  if (fullscreen_) {
    fullscreen_ = false;
    chromeHidden_ = false;
    rebuild();
    co_return;
  }
  auto leaveCall = leave();
  co_await leaveCall;
}

void PracticeScreenState::dispose() {
  if (!mounted_) return;
  try {
    beatsPart().suspendCues();
    if (candidateComparison_) candidateComparison_->cancelPendingOpen();
    transportPart().stop();
    trainingPart().dispose();
    // Both features write the take's offset: saving one whose change was already stored
    // would put its older value back over the other's.
    if (calibrationPending(false)) persistTakeCalibration();
    if (calibrationPending(true)) persistTakeCalibration(true);
    calibrationTimer_.reset();
    ghostCalibrationTimer_.reset();
    transportPart().finalSave();
  } catch (...) {
    logFailure("disposing", std::current_exception());
  }
  mounted_ = false;
  disconnect(primary_.get(), nullptr, this, nullptr);
  detached(releaseDetached(std::move(primary_)), "releasing the reference player");
  detached(releaseDetached(std::move(comparison_)), "releasing the comparison player");
  detached(releaseDetached(std::move(ghost_)), "releasing the ghost player");
  followPart().dispose();
}

QCoro::Task<void> PracticeScreenState::drainWrites() {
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
    if (recordingActive()) return true;
    switch (*name) {
      case Name::space: togglePlay(); break;
      case Name::comma: detached(beatsPart().nudgeEightWindow(-1), "eight-count nudge"); break;
      case Name::period: detached(beatsPart().nudgeEightWindow(1), "eight-count nudge"); break;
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
  chromeHidden_ = fullscreen_;
  rebuild();
}

// ---------------------------------------------------------------- reading

std::optional<PracticeSlot> PracticeScreenState::slotById(const std::optional<QString> &id) const {
  if (!pack_ || !id) return std::nullopt;
  for (const PracticeSlot &slot : pack_->practiceSlots()) {
    if (slot.id() == *id) return slot;
  }
  return std::nullopt;
}

std::int64_t PracticeScreenState::positionMs() const { return primary_ ? primary_->position().count() : 0; }
std::int64_t PracticeScreenState::durationMs() const { return primary_ ? primary_->duration().count() : 0; }
bool PracticeScreenState::playing() const { return playingNow(); }
bool PracticeScreenState::playingNow() const { return primary_ && primary_->isPlaying(); }
double PracticeScreenState::referenceSpeed() const { return primary_ ? primary_->speed() : 1.0; }

QString PracticeScreenState::proposedSlotName() const {
  if (!pack_) return QStringLiteral("难点1");
  const QList<PracticeSlot> &sections = pack_->practiceSlots();
  const QString whole = QStringLiteral("整段");
  if (sections.size() == 1 && sections.first().name() == whole) return QStringLiteral("副歌");
  const auto named =
      std::count_if(sections.begin(), sections.end(), [&](const PracticeSlot &s) { return s.name() != whole; });
  return QStringLiteral("难点") + QString::number(named + 1);
}

// ---------------------------------------------------------------- revisions

void PracticeScreenState::bumpTransport() {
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

// ---------------------------------------------------------------- saved sections

std::optional<double> PracticeScreenState::sectionSpeed(const PracticeSlot &slot) const {
  if (speedChosenInSlot_ == slot.id()) return chosenSpeed();
  return slot.speed();
}

QList<PracticeSlot> PracticeScreenState::slotsWithCurrentAb(const DancePack &pack) const {
  const std::optional<QString> &current = session().slotId();
  if (!current) return pack.practiceSlots();
  const std::optional<std::int64_t> a = session().startMs();
  const std::optional<std::int64_t> b = session().endMs();
  QList<PracticeSlot> sections;
  sections.reserve(pack.practiceSlots().size());
  for (const PracticeSlot &slot : pack.practiceSlots()) {
    if (slot.id() == *current) {
      sections.append(slot.copyWith({.aMs = a, .bMs = b, .clearA = !a, .clearB = !b, .speed = sectionSpeed(slot)}));
    } else {
      sections.append(slot);
    }
  }
  return sections;
}

PracticeSession PracticeScreenState::withBounds(std::optional<std::int64_t> a, std::optional<std::int64_t> b) const {
  const PracticeSession &s = session();
  PracticeSession::Changes changes{.startMs = a, .endMs = b, .clearStart = !a, .clearEnd = !b};
  if (a && b && *a < *b) {
    changes.loopMode = PracticeLoopMode::ab;
  } else if (s.loopMode() == PracticeLoopMode::ab) {
    changes.loopMode = PracticeLoopMode::none;
  }
  return s.copyWith(changes);
}

void PracticeScreenState::applySlotToSession(const std::optional<QString> &slotId,
                                             const QList<PracticeSlot> &sections) {
  PracticeSession next = session().copyWith({.slotId = slotId, .clearSlot = !slotId});
  viewModel_->restore(next);
  if (!slotId) return;
  for (const PracticeSlot &slot : sections) {
    if (slot.id() == *slotId) {
      viewModel_->restore(withBounds(slot.aMs(), slot.bMs()));
      return;
    }
  }
}

QCoro::Task<bool> PracticeScreenState::storeSectionChange(DancePack changed) {
  const Life life = this->life();
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository) co_return false;
  std::exception_ptr failure;
  try {
    auto upsertCall = repository->upsert(changed);
    co_await upsertCall;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return false;
  logFailure("saving a section", failure);
  // Never show a section change that was not stored.
  if (repository) {
    if (std::optional<DancePack> stored = repository->byId(changed.id())) {
      pack_ = stored;
      const std::optional<QString> &current = session().slotId();
      if (current && !slotById(current)) {
        std::optional<QString> fallback = stored->lastSlotId();
        if (!fallback || !slotById(fallback)) {
          fallback = stored->practiceSlots().isEmpty() ? std::nullopt
                                                       : std::optional<QString>(stored->practiceSlots().first().id());
        }
        viewModel_->setSlot(fallback);
      }
    }
  }
  if (!mounted_) co_return false;
  rebuild();
  if (deps_.prompts) deps_.prompts->notify(QStringLiteral("练习段未能保存：") + failureText(failure));
  co_return false;
}

QCoro::Task<void> PracticeScreenState::saveCurrentAbAsSlot() {
  const Life life = this->life();
  try {
    if (!mounted_) co_return;
    if (!session().startMs()) {
      flash(QStringLiteral("请先点 A 标记起点，再点 B（可选）后保存"));
      co_return;
    }
    auto editSlotCall = editSlotImpl(std::nullopt, true);
    co_await editSlotCall;
  } catch (...) {
    if (!life.destroyed()) reportFailure("saving a section", std::current_exception());
  }
}

QCoro::Task<void> PracticeScreenState::editSlot(std::optional<PracticeSlot> existing, bool forceCaptureAb) {
  const Life life = this->life();
  return guarded(life, "editing a section", editSlotImpl(std::move(existing), forceCaptureAb));
}

QCoro::Task<void> PracticeScreenState::editSlotImpl(std::optional<PracticeSlot> existing, bool forceCaptureAb) {
  const Life life = this->life();
  if (!pack_ || !mounted_ || !deps_.prompts) co_return;
  const bool isNew = !existing;
  SlotDialogRequest request;
  request.isNew = isNew;
  request.proposedName = existing ? existing->name() : proposedSlotName();
  std::optional<double> speed = existing ? existing->speed() : std::nullopt;
  if (!speed && forceCaptureAb) speed = referenceSpeed();
  if (speed) speed = snapSlotSpeed(*speed);
  request.proposedSpeed = speed;
  request.captureAb = isNew || forceCaptureAb;
  request.currentAMs = session().startMs();
  request.currentBMs = session().endMs();
  if (existing) {
    request.storedAMs = existing->aMs();
    request.storedBMs = existing->bMs();
  }
  auto editSlotCall = deps_.prompts->editSlot(request);
  const std::optional<SlotDialogResult> result = co_await editSlotCall;
  if (life.gone() || !result || result->action == SlotDialogResult::Action::cancel) co_return;
  if (result->action == SlotDialogResult::Action::remove) {
    if (existing) {
      auto deleteSlotCall = deleteSlotImpl(*existing);
      co_await deleteSlotCall;
    }
    co_return;
  }
  if (!pack_) co_return;
  QString name = result->name.trimmed();
  if (name.isEmpty()) name = QStringLiteral("未命名段");
  const bool capture = request.captureAb || result->overwriteAb;
  const std::optional<std::int64_t> a = capture ? session().startMs() : existing->aMs();
  const std::optional<std::int64_t> b = capture ? session().endMs() : existing->bMs();

  if (isNew) {
    // Two sections saved within one millisecond still get ids of their own.
    std::int64_t stamp = epochMillisecondsNow();
    QString id = QStringLiteral("slot_") + QString::number(stamp);
    while (slotById(id)) id = QStringLiteral("slot_") + QString::number(++stamp);
    const PracticeSlot slot(id, name, a, b, result->speed ? result->speed : std::optional<double>(referenceSpeed()));
    QList<PracticeSlot> sections = pack_->practiceSlots();
    sections.append(slot);
    const DancePack changed = pack_->copyWith({.lastSlotId = id, .practiceSlots = sections});
    pack_ = changed;
    showSlotHint_ = false;
    PracticeSession next = session().copyWith({.slotId = id});
    viewModel_->restore(next);
    viewModel_->restore(withBounds(a, b));
    auto storeSectionChangeCall = storeSectionChange(changed);
    const bool stored = co_await storeSectionChangeCall;
    if (stored && !life.gone()) flash(QStringLiteral("已存「") + name + QStringLiteral("」"));
    co_return;
  }

  const PracticeSlot updated(existing->id(), name, a, b, result->speed);
  // The speed just chosen in the dialog is the section's until the speed is set by hand again.
  if (speedChosenInSlot_ == existing->id()) speedChosenInSlot_.reset();
  QList<PracticeSlot> sections;
  for (const PracticeSlot &slot : pack_->practiceSlots()) sections.append(slot.id() == existing->id() ? updated : slot);
  const DancePack changed = pack_->copyWith({.lastSlotId = existing->id(), .practiceSlots = sections});
  pack_ = changed;
  if (session().slotId() == existing->id()) {
    viewModel_->restore(withBounds(a, b));
  } else {
    rebuild();
  }
  auto storeSectionChangeCall2 = storeSectionChange(changed);
  const bool stored = co_await storeSectionChangeCall2;
  if (stored && !life.gone()) flash(QStringLiteral("已更新「") + name + QStringLiteral("」"));
}

QCoro::Task<void> PracticeScreenState::deleteSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "deleting a section", deleteSlotImpl(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::deleteSlotImpl(PracticeSlot slot) {
  const Life life = this->life();
  if (!mounted_) co_return;
  cancelPreparation();
  trainingPart().cancel();
  if (!pack_) co_return;
  if (pack_->practiceSlots().size() < 2) {
    flash(QStringLiteral("至少保留一段"));
    co_return;
  }
  if (!deps_.prompts) co_return;
  auto confirmDeleteSlotCall = deps_.prompts->confirmDeleteSlot(slot.name());
  const bool confirmed = co_await confirmDeleteSlotCall;
  if (!confirmed || life.gone() || !pack_) co_return;
  QList<PracticeSlot> remaining;
  for (const PracticeSlot &s : pack_->practiceSlots()) {
    if (s.id() != slot.id()) remaining.append(s);
  }
  // The screen's copy may have lost the section meanwhile; the last one always stays.
  if (remaining.isEmpty() || remaining.size() == pack_->practiceSlots().size()) co_return;
  std::optional<QString> current = session().slotId();
  if (current == slot.id()) current = remaining.first().id();
  DancePack::Changes changes{.practiceSlots = remaining};
  if (current) changes.lastSlotId = *current;
  const DancePack changed = pack_->copyWith(changes);
  pack_ = changed;
  applySlotToSession(current, remaining);
  auto storeSectionChangeCall = storeSectionChange(changed);
  const bool stored = co_await storeSectionChangeCall;
  if (stored && !life.gone()) flash(QStringLiteral("已删除「") + slot.name() + QStringLiteral("」"));
}

QCoro::Task<void> PracticeScreenState::slotLongPress(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "section actions", slotLongPressImpl(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::slotLongPressImpl(PracticeSlot slot) {
  const Life life = this->life();
  if (!mounted_ || !deps_.prompts) co_return;
  auto slotActionsCall = deps_.prompts->slotActions(slot.name());
  const std::optional<QString> action = co_await slotActionsCall;
  if (!action || life.gone()) co_return;
  if (*action == QStringLiteral("edit")) {
    auto editSlotCall = editSlotImpl(slot, false);
    co_await editSlotCall;
  } else if (*action == QStringLiteral("rename")) {
    auto quickRenameSlotCall = quickRenameSlotImpl(slot);
    co_await quickRenameSlotCall;
  } else if (*action == QStringLiteral("delete")) {
    auto deleteSlotCall = deleteSlotImpl(slot);
    co_await deleteSlotCall;
  }
}

QCoro::Task<void> PracticeScreenState::quickRenameSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "renaming a section", quickRenameSlotImpl(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::quickRenameSlotImpl(PracticeSlot slot) {
  const Life life = this->life();
  if (!pack_ || !mounted_ || !deps_.prompts) co_return;
  auto renameSlotCall = deps_.prompts->renameSlot(slot.name());
  const std::optional<QString> text = co_await renameSlotCall;
  if (!text || life.gone() || !pack_) co_return;
  const QString name = text->trimmed();
  if (name.isEmpty()) co_return;
  QList<PracticeSlot> sections;
  for (const PracticeSlot &s : pack_->practiceSlots()) {
    sections.append(s.id() == slot.id() ? s.copyWith({.name = name}) : s);
  }
  const DancePack changed = pack_->copyWith({.practiceSlots = sections});
  pack_ = changed;
  rebuild();
  auto storeSectionChangeCall = storeSectionChange(changed);
  const bool stored = co_await storeSectionChangeCall;
  if (stored && !life.gone()) flash(QStringLiteral("已重命名为「") + name + QStringLiteral("」"));
}

QCoro::Task<void> PracticeScreenState::jumpSlot(PracticeSlot slot) {
  const Life life = this->life();
  return guarded(life, "jumping to a section", jumpSlotImpl(std::move(slot)));
}

QCoro::Task<void> PracticeScreenState::jumpSlotImpl(PracticeSlot slot) {
  const Life life = this->life();
  if (!mounted_) co_return;
  trainingPart().cancel();
  if (recordingActive()) co_return;
  // The section being left takes the current A, B and speed.
  auto updateActiveSlotBoundsCall = updateActiveSlotBoundsImpl(false);
  co_await updateActiveSlotBoundsCall;
  if (life.gone()) co_return;
  speedChosenInSlot_.reset();
  viewModel_->setLoop(PracticeLoopMode::eightCount, false);
  viewModel_->restore(session().copyWith({.slotId = slot.id()}));
  viewModel_->restore(withBounds(slot.aMs(), slot.bMs()));
  // A stored speed no player takes plays at normal speed and stays stored as it is.
  const bool speedRefused = slot.speed() && !isPlaybackSpeed(*slot.speed());
  if (slot.speed()) {
    auto setSpeedCall = transportPart().setSpeed(playbackSpeedOrNormal(*slot.speed()), true);
    co_await setSpeedCall;
    if (life.gone()) co_return;
  }
  if (slot.aMs()) {
    auto seekCall = primary_->seek(milliseconds(*slot.aMs()));
    co_await seekCall;
    if (life.gone()) co_return;
  }
  auto persistProgressCall = persistProgress(true);
  co_await persistProgressCall;
  if (life.gone()) co_return;
  QString text = QStringLiteral("跳入「") + slot.name() + QStringLiteral("」");
  if (slot.aMs() && slot.bMs()) {
    text += QStringLiteral(" · ") + practiceTime(*slot.aMs()) + QStringLiteral("–") + practiceTime(*slot.bMs());
  } else if (slot.aMs()) {
    text += QStringLiteral(" · A ") + practiceTime(*slot.aMs());
  }
  if (speedRefused) {
    text += QStringLiteral(" · ") + kStoredSpeedRefused;
  } else if (slot.speed()) {
    text += QStringLiteral(" · ") + practiceSpeed(*slot.speed());
  }
  flash(text);
}

QCoro::Task<void> PracticeScreenState::updateActiveSlotBounds(bool clear) {
  const Life life = this->life();
  return guarded(life, "section bounds", updateActiveSlotBoundsImpl(clear));
}

QCoro::Task<void> PracticeScreenState::updateActiveSlotBoundsImpl(bool clear) {
  if (!pack_ || !session().slotId()) co_return;
  const QString id = *session().slotId();
  const std::optional<std::int64_t> a = session().startMs();
  const std::optional<std::int64_t> b = session().endMs();
  QList<PracticeSlot> sections;
  for (const PracticeSlot &slot : pack_->practiceSlots()) {
    if (slot.id() != id) {
      sections.append(slot);
    } else if (clear) {
      sections.append(slot.copyWith({.clearA = true, .clearB = true}));
    } else {
      // An unset bound keeps the stored one here; the progress save clears it.
      sections.append(slot.copyWith({.aMs = a, .bMs = b, .speed = sectionSpeed(slot)}));
    }
  }
  const DancePack changed = pack_->copyWith({.lastSlotId = id, .practiceSlots = sections});
  pack_ = changed;
  // The strip shows the section's speed.
  rebuild();
  auto storeSectionChangeCall = storeSectionChange(changed);
  co_await storeSectionChangeCall;
}

void PracticeScreenState::hideSlotHint() {
  showSlotHint_ = false;
  rebuild();
}

// ---------------------------------------------------------------- places of later features

