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

constexpr milliseconds kFlashDuration = 3s;
constexpr milliseconds kPersistDelay = 1s;
constexpr milliseconds kCountdownStep = 1s;
constexpr milliseconds kTransportRefresh = 250ms;
constexpr milliseconds kMirrorDebounce = 50ms;
constexpr std::int64_t kFrameStepMs = 33;
constexpr std::int64_t kArmWindowMs = 500;
constexpr std::int64_t kProposedLoopMs = 5000;

const QString kRelocateMessage =
    QStringLiteral("请选择同一段示范视频。练习段和录像会保留；选择不同内容后，原起止点可能需要调整。");

QString listenName(CompareListen listen) { return compareListenName(listen); }

QString orDash(const std::optional<std::int64_t> &ms) { return ms ? practiceTime(*ms) : QStringLiteral("—"); }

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
      runDetached(primary_->configurePracticeLoop(range), "loop range");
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
      onPrimaryTick();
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
  comparePart().restore(*found);
  rebuild();

  auto loadTakesCall = followPart().loadTakesAtOpening();
  co_await loadTakesCall;
  if (life.gone()) co_return;

  bool failed = false;
  try {
    if (found->compareTakeId()) {
      for (const PracticeTake &take : followPart().takes()) {
        if (take.id() == *found->compareTakeId()) {
          comparePart().adoptTake(take);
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
    const int g = ++playGeneration_;
    transportBusy_ = resumes;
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
      if (playGeneration_ == g) transportBusy_ = false;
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
    ++playGeneration_;
    ++seekGeneration_;
    loopArmedAtEnd_ = false;
    resumeAfterScrub_ = false;
    scrubPreview_.reset();
    transportBusy_ = false;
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
  leaving_ = false;
  if (failure) reportFailure("leaving", failure);
}

QCoro::Task<void> PracticeScreenState::leaveImpl() {
  const Life life = this->life();
  bool countdownCancelled = false;
  for (;;) {
    ++playGeneration_;
    ++seekGeneration_;
    loopArmedAtEnd_ = false;
    trainingPart().cancel();
    cancelPreparation();
    if (followPart().cancelCountdown()) countdownCancelled = true;
    auto windingDown = followPart().windDownForLeaving(countdownCancelled);
    const FollowPart::Leaving next = co_await windingDown;
    if (life.gone() || next == FollowPart::Leaving::stay) co_return;
    if (next == FollowPart::Leaving::again) continue;
    break;
  }
  if (transportBusy_) {
    try {
      auto pauseAllCall =
          coordinator_.setPlaying(primary_.get(), comparison(), ghost(), session().mode(), false);
      co_await pauseAllCall;
    } catch (...) {
      logFailure("pausing before leaving", std::current_exception());
    }
    if (life.gone()) co_return;
  }
  persistTimer_.reset();
  bool saveFailed = false;
  try {
    auto persistProgressCall = persistProgressImpl(true);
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
    ++playGeneration_;
    ++seekGeneration_;
    ++preparationGeneration_;
    trainingPart().dispose();
    persistTimer_.reset();
    // Both features write the take's offset: saving one whose change was already stored
    // would put its older value back over the other's.
    comparePart().stop();
    ghostPart().stop();
    flashTimer_.reset();
    finalSave();
  } catch (...) {
    logFailure("disposing", std::current_exception());
  }
  mounted_ = false;
  disconnect(primary_.get(), nullptr, this, nullptr);
  runDetached(releaseDetached(std::move(primary_)), "releasing the reference player");
  comparePart().releasePlayers();
  ghostPart().releasePlayer();
  followPart().dispose();
}

void PracticeScreenState::finalSave() {
  if (!ready_ || !pack_ || !packRepository_ || !primary_ || !primary_->isInitialized()) return;
  const DancePack saved = pack_->copyWith(progressChanges(*pack_, true));
  pack_ = saved;
  runDetached(upsertDetached(packRepository_, saved), "final progress save");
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
  chromeHidden_ = fullscreen_;
  rebuild();
}

// ---------------------------------------------------------------- reading

std::optional<LoopRange> PracticeScreenState::activeLoopRange() const {
  const auto range = session().loopRange();
  if (!range) return std::nullopt;
  return LoopRange{range->first, range->second};
}

bool PracticeScreenState::loopEnabled() const { return session().loopMode() == PracticeLoopMode::ab; }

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

std::int64_t PracticeScreenState::shownPositionMs() const {
  return scrubPreview_ ? scrubPreview_->count() : positionMs();
}

PlayButtonFace PracticeScreenState::playButton() const {
  PlayButtonFace face;
  face.selected = playingNow();
  if (preparationRemaining_ >= 1) {
    face.kind = PlayButtonFace::Kind::cancelPreparation;
    face.label = QStringLiteral("取消准备（") + QString::number(preparationRemaining_) + QStringLiteral("）");
  } else if ((primary_ && primary_->preparingLoop()) || transportBusy_ || loopReturning_) {
    face.kind = PlayButtonFace::Kind::cancelTransition;
    face.label = QStringLiteral("准备中·点取消");
  } else if (face.selected) {
    face.kind = PlayButtonFace::Kind::pause;
    face.label = QStringLiteral("暂停");
  } else {
    face.kind = PlayButtonFace::Kind::play;
    face.label = QStringLiteral("播放");
  }
  return face;
}

bool PracticeScreenState::showsPlaybackPreparation() const {
  if (primary_ && primary_->preparingLoop()) return true;
  return transportBusy_ && !scrubPreview_ && !playingNow();
}

std::optional<PracticeStatusLine> PracticeScreenState::statusLine() const {
  const PracticeSession &s = session();
  const bool eightCount = s.loopMode() == PracticeLoopMode::eightCount;
  if (!flashText_ && !eightCount && !s.startMs() && !s.endMs()) return std::nullopt;
  PracticeStatusLine line;
  line.loopOn = s.loopMode() != PracticeLoopMode::none;
  if (flashText_) {
    line.text = *flashText_;
  } else if (eightCount && s.startMs() && s.endMs()) {
    line.text = QStringLiteral("8拍循环 ") + practiceTime(*s.startMs()) + QStringLiteral(" – ") +
                practiceTime(*s.endMs()) + QStringLiteral(" · 拖「8拍内」条微调");
  } else if (s.loopMode() == PracticeLoopMode::ab) {
    line.text = QStringLiteral("AB 循环 ") + orDash(s.startMs()) + QStringLiteral(" – ") + orDash(s.endMs()) +
                QStringLiteral(" · 拖「循环内」条微调");
  } else {
    line.text = QStringLiteral("A ") + orDash(s.startMs()) + QStringLiteral(" · B ") + orDash(s.endMs());
  }
  return line;
}

bool PracticeScreenState::soundOff() const {
  if (session().mode() == PracticeMode::compare) return compareListen() == CompareListen::mute;
  return primary_ && primary_->muted();
}

bool PracticeScreenState::speedControlEnabled() const { return !recordingActive() && !transportBusy_; }

std::optional<LoopRangeRequest> PracticeScreenState::loopRangeProposal() const {
  const std::int64_t d = durationMs();
  if (d <= 0) return std::nullopt;
  const std::int64_t cur = std::clamp<std::int64_t>(positionMs(), 0, d);
  const std::optional<std::int64_t> a0 = session().startMs();
  const std::optional<std::int64_t> b0 = session().endMs();
  const std::int64_t a = std::clamp<std::int64_t>(a0.value_or(cur), 0, std::max<std::int64_t>(d - 1, 0));
  std::int64_t b = (b0 && a < *b0) ? *b0 : a + kProposedLoopMs;
  b = std::clamp<std::int64_t>(b, a + 1, d);
  return LoopRangeRequest{d, a, b, cur};
}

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

void PracticeScreenState::setMirrorView(bool mirrored) {
  if (mirrorView_ == mirrored) return;
  mirrorView_ = mirrored;
  emit mirrorViewChanged(mirrored);
}

void PracticeScreenState::flash(QString text) { flashFor(std::move(text), kFlashDuration); }

void PracticeScreenState::flashFor(QString text, std::chrono::milliseconds duration) {
  if (!mounted_) return;
  flashTimer_.reset();
  flashText_ = std::move(text);
  bumpTransport();
  flashTimer_ = timers_->start(duration, [this, life = this->life()] {
    if (life.gone()) return;
    flashText_.reset();
    bumpTransport();
  });
}

// ---------------------------------------------------------------- transport

PlaybackCoordinator::PlayOptions PracticeScreenState::playOptions(std::function<bool()> shouldContinue,
                                                                  bool loopRestart) const {
  PlaybackCoordinator::PlayOptions options;
  options.comparisonPosition = [this](milliseconds p) { return comparisonPosition(p); };
  options.ghostPosition = [this](milliseconds p) { return ghostPosition(p); };
  options.loopRestart = loopRestart;
  options.shouldContinue = std::move(shouldContinue);
  return options;
}

QCoro::Task<void> PracticeScreenState::pausePlayers() {
  beatsPart().suspendCues();
  trainingPart().notePaused();
  return coordinator_.setPlaying(primary_.get(), comparison(), ghost(), session().mode(), false);
}

std::shared_ptr<Completion<void>> PracticeScreenState::startPause() {
  auto done = std::make_shared<Completion<void>>();
  runDetached(
      [](QCoro::Task<void> pausing, std::shared_ptr<Completion<void>> done) -> QCoro::Task<void> {
        try {
          co_await std::move(pausing);
          done->complete();
        } catch (...) {
          done->fail(std::current_exception());
        }
      }(pausePlayers(), done),
      "pausing for a drag");
  return done;
}

void PracticeScreenState::cancelPreparation() {
  ++preparationGeneration_;
  if (preparationRemaining_ != 0) {
    preparationRemaining_ = 0;
    if (mounted_) bumpTransport();
  }
}

QCoro::Task<void> PracticeScreenState::togglePlay() {
  const Life life = this->life();
  return guarded(life, "play", togglePlayImpl());
}

QCoro::Task<void> PracticeScreenState::togglePlayImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  const bool wasPlaying = playingNow();
  if (wasPlaying || transportBusy_ || loopReturning_) {
    beatsPart().suspendCues();
    trainingPart().notePaused();
  }
  if (loopReturning_ || transportBusy_) {
    if (!loopReturning_) {
      // A press during a transition cancels it.
      scrubPreview_.reset();
      resumeAfterScrub_ = false;
      transportBusy_ = false;
      ++playGeneration_;
    }
    ++seekGeneration_;
    loopArmedAtEnd_ = false;
    auto setPlayingCall =
        coordinator_.setPlaying(primary_.get(), comparison(), ghost(), session().mode(), false);
    co_await setPlayingCall;
    if (!life.gone()) bumpTransport();
    co_return;
  }
  const int g = ++playGeneration_;
  ++seekGeneration_;
  if (wasPlaying) loopArmedAtEnd_ = false;
  if (recordingActive()) co_return;
  if (trainingPart().resting()) {
    trainingPart().cancel();
    co_return;
  }
  if (preparationRemaining_ >= 1) {
    cancelPreparation();
    co_return;
  }
  const std::int64_t preparation = pack_ ? pack_->preparationSeconds() : 0;
  if (!wasPlaying && preparation > 0) {
    const int c = ++preparationGeneration_;
    std::shared_ptr<PracticeTimers> timers = timers_;
    for (std::int64_t n = preparation; n >= 1; --n) {
      preparationRemaining_ = int(n);
      bumpTransport();
      auto waitCall = timers->wait(kCountdownStep);
      co_await waitCall;
      if (life.gone() || preparationGeneration_ != c) co_return;
    }
    preparationRemaining_ = 0;
  }
  transportBusy_ = true;
  bumpTransport();
  const bool play = !playingNow();
  auto check = [life, this, g] { return !life.gone() && playGeneration_ == g; };
  bool failed = false;
  try {
    auto setPlayingCall2 = coordinator_.setPlaying(primary_.get(), comparison(), ghostOn() ? ghost() : nullptr,
                                                   session().mode(), play, playOptions(check));
    co_await setPlayingCall2;
  } catch (...) {
    logFailure("starting playback", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed) {
    if (life.gone() || playGeneration_ != g) {
      if (playGeneration_ == g) transportBusy_ = false;
      co_return;
    }
    std::exception_ptr pauseFailure;
    try {
      auto pausePlayersCall = pausePlayers();
      co_await pausePlayersCall;
    } catch (...) {
      pauseFailure = std::current_exception();
    }
    if (life.destroyed()) co_return;
    if (pauseFailure) {
      if (playGeneration_ == g) transportBusy_ = false;
      std::rethrow_exception(pauseFailure);
    }
    if (!life.gone()) {
      const QString text = QStringLiteral("播放未能启动，录像已保留。请重试");
      flash(text);
      if (deps_.prompts) deps_.prompts->notify(text);
    }
  }
  if (playGeneration_ == g) transportBusy_ = false;
  if (!life.gone()) bumpTransport();
}

QCoro::Task<void> PracticeScreenState::resumePlayers(int generation) {
  const Life life = this->life();
  auto check = [life, this, generation] { return !life.gone() && playGeneration_ == generation; };
  bool failed = false;
  try {
    auto setPlayingCall = coordinator_.setPlaying(primary_.get(), comparison(), ghostOn() ? ghost() : nullptr,
                                                  session().mode(), true, playOptions(check));
    co_await setPlayingCall;
  } catch (...) {
    logFailure("resuming", std::current_exception());
    failed = true;
  }
  if (!failed || life.gone() || playGeneration_ != generation) co_return;
  try {
    auto pausePlayersCall = pausePlayers();
    co_await pausePlayersCall;
  } catch (...) {
    logFailure("pausing after a failed resume", std::current_exception());
    co_return;
  }
  if (!life.gone()) flash(QStringLiteral("画面未能完成对齐，请重试"));
}

QCoro::Task<void> PracticeScreenState::setMode(PracticeMode mode) {
  const Life life = this->life();
  return guarded(life, "mode change", setModeImpl(mode));
}

QCoro::Task<void> PracticeScreenState::setModeImpl(PracticeMode mode) {
  const Life life = this->life();
  if (!mounted_) co_return;
  trainingPart().cancel();
  cancelPreparation();
  const PracticeMode old = session().mode();
  if (mode == old) co_return;
  if (recordingActive() || followPart().starting()) {
    flash(QStringLiteral("请先停止录制"));
    co_return;
  }
  scrubPreview_.reset();
  resumeAfterScrub_ = false;
  // Only a switch into or out of compare pauses and resumes; solo and follow share playback.
  const bool resume = playingNow() && (mode == PracticeMode::compare || old == PracticeMode::compare);
  const int g = ++playGeneration_;
  ++seekGeneration_;
  std::exception_ptr failure;
  try {
    if (resume || transportBusy_ || loopReturning_) {
      transportBusy_ = true;
      loopArmedAtEnd_ = false;
      auto pausePlayersCall = pausePlayers();
      co_await pausePlayersCall;
      if (life.destroyed()) co_return;
    }
    if (old == PracticeMode::solo) {
      auto endComparisonPlaybackCall = primary_->endComparisonPlayback();
      co_await endComparisonPlaybackCall;
    }
    if (life.destroyed()) co_return;
    if (mode == PracticeMode::compare) {
      auto ensureSecondaryCall = comparePart().ensureSecondary();
      co_await ensureSecondaryCall;
      auto applyCompareAudioCall = comparePart().applyAudio();
      co_await applyCompareAudioCall;
    } else {
      auto disposeSecondaryCall = comparePart().disposeSecondary();
      co_await disposeSecondaryCall;
      auto setMutedCall = primary_->setMuted(compareListen() == CompareListen::mute);
      co_await setMutedCall;
    }
    if (life.destroyed()) co_return;
    if (!life.gone() && playGeneration_ == g) {
      viewModel_->setMode(mode);
      followPart().modeChanged(mode, old);
      // The heard side is applied only in compare mode, so once more now that it is on,
      // whichever mode it came from.
      if (mode == PracticeMode::compare) {
        auto applyCompareAudioCall2 = comparePart().applyAudio();
        co_await applyCompareAudioCall2;
      }
      if (!life.destroyed()) rebuild();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  std::exception_ptr resumeFailure;
  if (resume && !life.gone() && playGeneration_ == g && session().mode() == mode) {
    try {
      auto resumePlayersCall = resumePlayers(g);
      co_await resumePlayersCall;
    } catch (...) {
      resumeFailure = std::current_exception();
    }
    if (life.destroyed()) co_return;
  }
  if (playGeneration_ == g) transportBusy_ = false;
  if (!life.gone()) bumpTransport();
  if (failure) std::rethrow_exception(failure);
  if (resumeFailure) std::rethrow_exception(resumeFailure);
}

QCoro::Task<void> PracticeScreenState::setPlayerSpeeds(double speed) {
  const double comparisonBase = comparedTake() ? comparedTake()->referenceSpeed() : 1.0;
  const double ghostBase = ghostTake() ? ghostTake()->referenceSpeed() : 1.0;
  return coordinator_.setSpeed(primary_.get(), comparison(), ghost(), speed, speed / comparisonBase,
                               speed / ghostBase);
}

QCoro::Task<void> PracticeScreenState::setSpeed(double speed, bool keepTraining) {
  const Life life = this->life();
  return guarded(life, "speed change", setSpeedImpl(speed, keepTraining));
}

QCoro::Task<void> PracticeScreenState::setSpeedImpl(double speed, bool keepTraining) {
  const Life life = this->life();
  if (!mounted_) co_return;
  if (!keepTraining) trainingPart().cancel(false);
  if (recordingActive()) co_return;
  // Set by hand: the current section takes this speed from now on.
  if (!keepTraining) speedChosenInSlot_ = session().slotId();
  beatsPart().suspendCues();
  const int g = ++playGeneration_;
  transportBusy_ = true;
  bumpTransport();
  bool failed = false;
  try {
    auto setSpeedCall = setPlayerSpeeds(speed);
    co_await setSpeedCall;
  } catch (...) {
    logFailure("setting the speed", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed && !life.gone() && playGeneration_ == g) {
    std::exception_ptr pauseFailure;
    try {
      auto pausePlayersCall = pausePlayers();
      co_await pausePlayersCall;
    } catch (...) {
      pauseFailure = std::current_exception();
    }
    if (life.destroyed()) co_return;
    if (pauseFailure) {
      if (playGeneration_ == g) transportBusy_ = false;
      std::rethrow_exception(pauseFailure);
    }
    flash(QStringLiteral("速度切换未能完成，请重试"));
  }
  if (playGeneration_ == g) transportBusy_ = false;
  if (life.gone()) co_return;
  bumpTransport();
  auto persistProgressCall = persistProgress(false);
  co_await persistProgressCall;
}

QCoro::Task<void> PracticeScreenState::markA() {
  const Life life = this->life();
  return guarded(life, "marking A", markAImpl());
}

QCoro::Task<void> PracticeScreenState::markAImpl() {
  if (!mounted_) co_return;
  trainingPart().cancel();
  cancelPreparation();
  if (recordingActive()) co_return;
  const std::int64_t p = std::max<std::int64_t>(positionMs(), 0);
  viewModel_->markStart(p);
  flash(QStringLiteral("已设 A ") + practiceTime(p));
  auto updateActiveSlotBoundsCall = updateActiveSlotBoundsImpl(false);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> PracticeScreenState::markB() {
  const Life life = this->life();
  return guarded(life, "marking B", markBImpl());
}

QCoro::Task<void> PracticeScreenState::markBImpl() {
  if (!mounted_) co_return;
  trainingPart().cancel();
  cancelPreparation();
  if (recordingActive()) co_return;
  const std::int64_t p = positionMs();
  const std::optional<std::int64_t> a = session().startMs();
  if (!a) {
    flash(QStringLiteral("请先打 A 点"));
    co_return;
  }
  if (*a >= p) {
    flash(QStringLiteral("B 须晚于 A（当前 A ") + practiceTime(*a) + QStringLiteral("）"));
    co_return;
  }
  viewModel_->markEnd(p);
  flash(QStringLiteral("循环 ") + practiceTime(*a) + QStringLiteral(" – ") + practiceTime(p) +
        QStringLiteral(" · 可拖「循环内」条"));
  auto updateActiveSlotBoundsCall = updateActiveSlotBoundsImpl(false);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> PracticeScreenState::clearAb() {
  const Life life = this->life();
  return guarded(life, "clearing A/B", clearAbImpl());
}

QCoro::Task<void> PracticeScreenState::clearAbImpl() {
  if (!mounted_ || recordingActive()) co_return;
  viewModel_->clearLoop();
  flash(QStringLiteral("已清除 A/B"));
  auto updateActiveSlotBoundsCall = updateActiveSlotBoundsImpl(true);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> PracticeScreenState::editLoopRange() {
  const Life life = this->life();
  return guarded(life, "loop range", editLoopRangeImpl());
}

QCoro::Task<void> PracticeScreenState::editLoopRangeImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  trainingPart().cancel();
  if (recordingActive()) co_return;
  cancelPreparation();
  const std::optional<LoopRangeRequest> proposal = loopRangeProposal();
  if (!proposal || !deps_.prompts) co_return;
  auto editLoopRangeCall = deps_.prompts->editLoopRange(*proposal);
  const auto result = co_await editLoopRangeCall;
  if (!result || life.gone()) co_return;
  if (result->first < 0) {
    auto clearAbCall = clearAbImpl();
    co_await clearAbCall;
    co_return;
  }
  // The dialog checked the pair; anything else is not applied.
  if (result->second <= result->first || result->second > proposal->durationMs) co_return;
  viewModel_->markStart(result->first);
  viewModel_->markEnd(result->second);
  auto updateActiveSlotBoundsCall = updateActiveSlotBoundsImpl(false);
  co_await updateActiveSlotBoundsCall;
  if (life.gone()) co_return;
  auto persistProgressCall = persistProgress(false);
  co_await persistProgressCall;
}

void PracticeScreenState::beginScrub() {
  try {
    if (!mounted_ || recordingActive()) return;
    resumeAfterScrub_ = playingNow() || (scrubPreview_ && resumeAfterScrub_);
    scrubGeneration_ = ++playGeneration_;
    ++seekGeneration_;
    loopArmedAtEnd_ = false;
    transportBusy_ = true;
    scrubPreview_ = primary_->position();
    scrubPause_ = startPause();
    bumpTransport();
  } catch (...) {
    logFailure("drag start", std::current_exception());
  }
}

void PracticeScreenState::previewScrub(milliseconds position) {
  if (!mounted_ || recordingActive()) return;
  scrubPreview_ = position;
  bumpTransport();
}

QCoro::Task<void> PracticeScreenState::endScrub(milliseconds position) {
  const Life life = this->life();
  return guarded(life, "drag end", endScrubImpl(position));
}

QCoro::Task<void> PracticeScreenState::endScrubImpl(milliseconds position) {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  const bool resume = resumeAfterScrub_;
  const int g = scrubGeneration_;
  const std::shared_ptr<Completion<void>> pause = scrubPause_;
  auto current = [life, this, g] { return !life.gone() && playGeneration_ == g; };
  bool failed = false;
  try {
    if (pause) co_await *pause;
    // A newer action owns the state.
    if (!current()) co_return;
    auto seekCall = primary_->seek(position);
    co_await seekCall;
    if (current()) {
      if (resume) {
        auto resumePlayersCall = resumePlayers(g);
        co_await resumePlayersCall;
      } else if (session().mode() == PracticeMode::compare && comparison()) {
        const milliseconds m = comparisonPosition(position);
        if (m >= 0ms && m <= comparison()->duration()) {
          auto seekCall2 = comparison()->seek(m);
          co_await seekCall2;
        }
      }
    }
  } catch (...) {
    logFailure("seeking at the drag end", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed && current()) {
    try {
      auto pausePlayersCall = pausePlayers();
      co_await pausePlayersCall;
    } catch (...) {
      logFailure("pausing after a failed seek", std::current_exception());
    }
    if (!life.gone()) flash(QStringLiteral("定位失败，请重试"));
  }
  if (!current()) co_return;
  scrubPreview_.reset();
  transportBusy_ = false;
  bumpTransport();
}

QCoro::Task<void> PracticeScreenState::seekReference(milliseconds position) {
  beginScrub();
  previewScrub(position);
  auto endScrubCall = endScrub(position);
  co_await endScrubCall;
}

QCoro::Task<void> PracticeScreenState::stepFrame(int direction) {
  const Life life = this->life();
  return guarded(life, "frame step", stepFrameImpl(direction));
}

QCoro::Task<void> PracticeScreenState::stepFrameImpl(int direction) {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  const std::int64_t d = durationMs();
  std::int64_t target = std::max<std::int64_t>(positionMs() + direction * kFrameStepMs, 0);
  if (d > 0) target = std::min(target, d);
  // Only the reference steps; followers align at the next start.
  auto pauseCall = primary_->pause();
  co_await pauseCall;
  if (life.gone()) co_return;
  auto seekCall = primary_->seek(milliseconds(target));
  co_await seekCall;
  if (life.gone()) co_return;
  bumpTransport();
}

// ---------------------------------------------------------------- the tick

void PracticeScreenState::onPrimaryTick() {
  if (!mounted_ || !primary_) return;
  const std::int64_t position = primary_->position().count();
  const bool isPlaying = primary_->isPlaying();
  viewModel_->updatePlayback(position, primary_->speed());

  followPart().tick(position);

  trainingPart().tick();

  const std::optional<LoopRange> range = activeLoopRange();
  // A training run gets no loop range: a gapless loop would wrap before the pass's B
  // without the training tick ever seeing it.
  const std::optional<LoopRange> playerRange = trainingPart().queue() ? std::nullopt : range;
  // The adapter ignores an unchanged range; skipping the call saves a task per tick.
  if (playerRange != primary_->loopRange()) runDetached(primary_->configurePracticeLoop(playerRange), "loop range");
  noteUnloopableRange(playerRange);

  const std::int64_t duration = primary_->duration().count();
  const bool atEnd = duration > 0 && position >= duration;
  if (!range) {
    loopArmedAtEnd_ = false;
  } else if (isPlaying) {
    loopArmedAtEnd_ = true;
  } else if (!loopReturning_ && duration - position > kArmWindowMs) {
    loopArmedAtEnd_ = false;
  }

  if (!trainingPart().queue()) {
    const bool active = isPlaying || (atEnd && loopArmedAtEnd_);
    const std::optional<std::int64_t> target = viewModel_->loopSeekTarget(active, position);
    if (target && !loopReturning_ && !primary_->activeLoop()) {
      runDetached(returnToLoopStart(*target), "loop return");
    }
  }

  comparePart().softSync();
  ghostPart().softSync();

  const PracticeTimers::TimePoint now = timers_->now();
  beatsPart().tick(now);

  const TransportTriple triple{isPlaying, primary_->preparingLoop() != nullptr, transportBusy_ || loopReturning_};
  const bool changed = !lastTransportState_ || *lastTransportState_ != triple;
  lastTransportState_ = triple;
  if (changed || !lastTransportRefresh_ || now - *lastTransportRefresh_ >= kTransportRefresh) {
    lastTransportRefresh_ = now;
    bumpTransport();
    schedulePersist();
  }
}

// Said once per range: a range too long for a clip, or whose clip could not be made (or
// whose sound output would not open), returns from B to A by seeking.
void PracticeScreenState::noteUnloopableRange(std::optional<LoopRange> range) {
  if (!range || noticedUnloopable_ == range) return;
  if (range->endMs - range->startMs > VideoPlayerAdapter::kMaxLoopSpanMs) {
    noticedUnloopable_ = range;
    flash(QStringLiteral("循环段超过 90 秒，回到起点时会稍有停顿"));
  } else if (primary_->failedLoopRange() == range) {
    noticedUnloopable_ = range;
    flash(QStringLiteral("这一段暂时无法无缝循环，回到起点时会稍有停顿"));
  }
}

QCoro::Task<void> PracticeScreenState::returnToLoopStart(std::int64_t targetMs) {
  const Life life = this->life();
  beatsPart().suspendCues();
  loopReturning_ = true;
  const int s = ++seekGeneration_;
  const std::optional<LoopRange> range = activeLoopRange();
  auto proceed = [life, this, s, range] { return !life.gone() && seekGeneration_ == s && activeLoopRange() == range; };
  bool failed = false;
  try {
    auto setPlayingCall =
        coordinator_.setPlaying(primary_.get(), comparison(), ghost(), session().mode(), false);
    co_await setPlayingCall;
    if (proceed()) {
      std::vector<QCoro::Task<void>> seeks;
      seeks.push_back(primary_->seek(milliseconds(targetMs)));
      const milliseconds compareTarget = comparisonPosition(milliseconds(targetMs));
      if (session().mode() == PracticeMode::compare && comparison() && compareTarget >= 0ms &&
          compareTarget <= comparison()->duration()) {
        seeks.push_back(comparison()->seek(compareTarget));
      }
      const milliseconds ghostTarget = ghostPosition(milliseconds(targetMs));
      if (ghostOn() && ghost() && ghostTarget >= 0ms && ghostTarget <= ghost()->duration()) {
        seeks.push_back(ghost()->seek(ghostTarget));
      }
      std::exception_ptr seekFailure;
      for (QCoro::Task<void> &seek : seeks) {
        try {
          co_await seek;
        } catch (...) {
          if (!seekFailure) seekFailure = std::current_exception();
        }
      }
      if (seekFailure) std::rethrow_exception(seekFailure);
      if (proceed()) {
        bool restarted = false;
        if (session().mode() == PracticeMode::solo && !ghostOn()) {
          auto tryLoopRestartCall = primary_->tryLoopRestart(proceed);
          restarted = co_await tryLoopRestartCall;
        }
        if (!restarted && proceed()) {
          auto setPlayingCall2 =
              coordinator_.setPlaying(primary_.get(), comparison(), ghostOn() ? ghost() : nullptr,
                                      session().mode(), true, playOptions(proceed, true));
          co_await setPlayingCall2;
        }
      }
    }
  } catch (...) {
    logFailure("returning to A", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed && !life.gone() && seekGeneration_ == s) {
    try {
      auto pauseAllCall =
          coordinator_.setPlaying(primary_.get(), comparison(), ghost(), session().mode(), false);
      co_await pauseAllCall;
    } catch (...) {
      logFailure("pausing after a failed loop return", std::current_exception());
    }
    if (life.destroyed()) co_return;
    loopArmedAtEnd_ = false;
    if (!life.gone()) flash(QStringLiteral("循环回跳失败，请重新播放"));
  }
  loopReturning_ = false;
}

// ---------------------------------------------------------------- practice bar actions

void PracticeScreenState::toggleMirror() {
  try {
    if (!mounted_) return;
    const PracticeTimers::TimePoint now = timers_->now();
    if (lastMirrorTap_ && std::chrono::duration_cast<milliseconds>(now - *lastMirrorTap_) < kMirrorDebounce) {
      return;
    }
    lastMirrorTap_ = now;
    const bool mirrored = !session().mirrored();
    viewModel_->setMirror(mirrored);
    setMirrorView(mirrored);
    bumpTransport();
    schedulePersist();
  } catch (...) {
    logFailure("mirror", std::current_exception());
  }
}

QCoro::Task<void> PracticeScreenState::toggleSound() {
  const Life life = this->life();
  return guarded(life, "sound", toggleSoundImpl());
}

QCoro::Task<void> PracticeScreenState::toggleSoundImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  if (session().mode() == PracticeMode::compare) {
    comparePart().setListen(compareListen() == CompareListen::mute ? CompareListen::left : CompareListen::mute);
    auto applyCompareAudioCall = comparePart().applyAudio();
    co_await applyCompareAudioCall;
    if (life.gone()) co_return;
    bumpTransport();
    auto persistProgressCall = persistProgress(false);
    co_await persistProgressCall;
    co_return;
  }
  const bool wasMuted = primary_->muted();
  auto setMutedCall = primary_->setMuted(!wasMuted);
  co_await setMutedCall;
  if (life.gone()) co_return;
  comparePart().setListen(wasMuted ? CompareListen::left : CompareListen::mute);
  bumpTransport();
  auto persistProgressCall2 = persistProgress(false);
  co_await persistProgressCall2;
}

QCoro::Task<void> PracticeScreenState::setLoopSwitch(bool on) {
  const Life life = this->life();
  return guarded(life, "loop switch", setLoopSwitchImpl(on));
}

QCoro::Task<void> PracticeScreenState::setLoopSwitchImpl(bool on) {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  if (on) {
    const std::optional<std::int64_t> a = session().startMs();
    const std::optional<std::int64_t> b = session().endMs();
    if (!a || !b || *a >= *b) {
      auto editLoopRangeCall = editLoopRangeImpl();
      co_await editLoopRangeCall;
      co_return;
    }
    viewModel_->setLoop(PracticeLoopMode::ab, true);
    auto persistProgressCall = persistProgress(false);
    co_await persistProgressCall;
    co_return;
  }
  viewModel_->setLoop(session().loopMode(), false);
  auto configurePracticeLoopCall = primary_->configurePracticeLoop(std::nullopt);
  co_await configurePracticeLoopCall;
  if (life.gone()) co_return;
  auto persistProgressCall2 = persistProgress(false);
  co_await persistProgressCall2;
}

QCoro::Task<void> PracticeScreenState::choosePreparationSeconds(int seconds) {
  const Life life = this->life();
  return guarded(life, "preparation time", choosePreparationSecondsImpl(seconds));
}

QCoro::Task<void> PracticeScreenState::choosePreparationSecondsImpl(int seconds) {
  const Life life = this->life();
  if (!mounted_) co_return;
  cancelPreparation();
  if (seconds != 0 && seconds != 3 && seconds != 5) co_return;
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository || !pack_) co_return;
  const DancePack base = repository->byId(pack_->id()).value_or(*pack_);
  const DancePack changed = base.copyWith({.preparationSeconds = seconds});
  auto upsertCall = repository->upsert(changed);
  co_await upsertCall;
  if (life.gone()) co_return;
  pack_ = changed;
  bumpTransport();
}

// ---------------------------------------------------------------- progress save

void PracticeScreenState::schedulePersist() {
  if (!mounted_) return;
  // The save runs 1 s after the first request of a burst.
  if (persistTimer_ && persistTimer_->pending()) return;
  persistTimer_ = timers_->start(kPersistDelay, [this, life = this->life()] {
    if (life.gone()) return;
    persistProgress(false);
  });
}

QCoro::Task<void> PracticeScreenState::persistProgress(bool force) {
  const Life life = this->life();
  std::exception_ptr failure;
  bool saved = false;
  try {
    auto persistProgressCall = persistProgressImpl(force);
    saved = co_await persistProgressCall;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  if (!failure) {
    if (saved) progressSaveFailing_ = false;
    co_return;
  }
  logFailure("saving progress", failure);
  // One notice per streak of failed saves.
  if (!progressSaveFailing_ && mounted_ && deps_.prompts) deps_.prompts->notify(kProgressSaveFailed);
  progressSaveFailing_ = true;
}

DancePack::Changes PracticeScreenState::progressChanges(const DancePack &base, bool readPosition) const {
  DancePack::Changes changes;
  if (readPosition && primary_ && primary_->isInitialized()) {
    changes.lastPositionMs = std::max<std::int64_t>(primary_->position().count(), 0);
  }
  changes.lastSpeed = chosenSpeed();
  changes.lastLoopMode = practiceLoopModeName(session().loopMode());
  changes.muted = compareListen() == CompareListen::mute;
  changes.mirrorDefault = session().mirrored();
  if (session().slotId()) changes.lastSlotId = *session().slotId();
  changes.compareOffsetSec = compareOffsetSec();
  changes.compareListen = listenName(compareListen());
  changes.practiceSlots = slotsWithCurrentAb(pack_ ? *pack_ : base);
  if (const std::optional<QString> &lastFollowPath = followPart().lastPath()) {
    changes.lastFollowRecordingPath = *lastFollowPath;
  } else if (pack_ && pack_->lastFollowRecordingPath()) {
    changes.lastFollowRecordingPath = *pack_->lastFollowRecordingPath();
  }
  return changes;
}

QCoro::Task<bool> PracticeScreenState::persistProgressImpl(bool force) {
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository && mounted_) repository = deps_.packs;
  if (!pack_ || !repository || !ready_) co_return false;
  const bool initialised = primary_ && primary_->isInitialized();
  if (!initialised && !force) co_return false;
  const DancePack base = repository->byId(pack_->id()).value_or(*pack_);
  const DancePack saved = base.copyWith(progressChanges(base, initialised));
  const bool sectionsChanged = saved.practiceSlots() != pack_->practiceSlots();
  pack_ = saved;
  // The strip's chips show the sections' stored speeds.
  if (sectionsChanged && mounted_) rebuild();
  auto upsertCall = repository->upsert(saved);
  co_await upsertCall;
  co_return true;
}

double PracticeScreenState::chosenSpeed() const {
  return trainingPart().speedBefore().value_or(referenceSpeed());
}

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

// ---------------------------------------------------------------- saved sections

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
    auto setSpeedCall = setSpeedImpl(playbackSpeedOrNormal(*slot.speed()), true);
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



