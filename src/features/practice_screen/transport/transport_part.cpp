/*
 * Runs playback for the practice screen: starting, pausing, speed, dragging, the A/B loop, the
 * sound and the saving of progress. The screen's public operations forward to TransportPart, which
 * drives the players through the coordinator and is polled by tick(). Because most operations wait
 * on players, each notes a generation number when it begins and compares it after waiting; a newer
 * action raises the number, and the older one then leaves the shared flags alone. Life checks
 * guard the same waits against a screen that has closed meanwhile. Progress is gathered from the
 * current state into the pack and written with a delay, at once after certain edits, or finally on
 * closing.
 */
#include "features/practice_screen/transport/transport_part.h"

#include <algorithm>
#include <exception>
#include <vector>

#include <QPointer>

#include "features/media_library/local_pack_repository.h"
#include "features/practice_screen/beats/beats_part.h"
#include "features/practice_screen/compare/compare_part.h"
#include "features/practice_screen/ghost/ghost_part.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/sections/sections_part.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/practice_screen/training/training_part.h"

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

QString orDash(const std::optional<std::int64_t> &ms) { return ms ? practiceTime(*ms) : QStringLiteral("—"); }

}  // namespace

// ---- the screen's transport operations ----

std::optional<LoopRange> PracticeScreenState::activeLoopRange() const { return transportPart().activeLoopRange(); }

bool PracticeScreenState::loopEnabled() const { return transportPart().loopEnabled(); }

std::int64_t PracticeScreenState::shownPositionMs() const { return transportPart().shownPositionMs(); }

PlayButtonFace PracticeScreenState::playButton() const { return transportPart().playButton(); }

bool PracticeScreenState::showsPlaybackPreparation() const { return transportPart().showsPlaybackPreparation(); }

std::optional<PracticeStatusLine> PracticeScreenState::statusLine() const { return transportPart().statusLine(); }

bool PracticeScreenState::soundOff() const { return transportPart().soundOff(); }

bool PracticeScreenState::speedControlEnabled() const { return transportPart().speedControlEnabled(); }

std::optional<LoopRangeRequest> PracticeScreenState::loopRangeProposal() const {
  return transportPart().loopRangeProposal();
}

void PracticeScreenState::flash(QString text) { transportPart().flash(std::move(text)); }

void PracticeScreenState::flashFor(QString text, std::chrono::milliseconds duration) {
  transportPart().flashFor(std::move(text), duration);
}

PlaybackCoordinator::PlayOptions PracticeScreenState::playOptions(std::function<bool()> shouldContinue,
                                                                  bool loopRestart) const {
  return transportPart().playOptions(std::move(shouldContinue), loopRestart);
}

QCoro::Task<void> PracticeScreenState::pausePlayers() { return transportPart().pausePlayers(); }

std::shared_ptr<Completion<void>> PracticeScreenState::startPause() { return transportPart().startPause(); }

void PracticeScreenState::cancelPreparation() { transportPart().cancelPreparation(); }

QCoro::Task<void> PracticeScreenState::togglePlay() {
  const Life life = this->life();
  // Operations with a label go through guarded. Building blocks such as resumePlayers and
  // setPlayerSpeeds are forwarded bare, so an exception from them reaches the caller that awaits
  // them.
  return guarded(life, "play", transportPart().togglePlay());
}

QCoro::Task<void> PracticeScreenState::resumePlayers(int generation) {
  return transportPart().resumePlayers(generation);
}

QCoro::Task<void> PracticeScreenState::setMode(PracticeMode mode) {
  const Life life = this->life();
  return guarded(life, "mode change", transportPart().setMode(mode));
}

QCoro::Task<void> PracticeScreenState::setPlayerSpeeds(double speed) { return transportPart().setPlayerSpeeds(speed); }

QCoro::Task<void> PracticeScreenState::setSpeed(double speed, bool keepTraining) {
  const Life life = this->life();
  return guarded(life, "speed change", transportPart().setSpeed(speed, keepTraining));
}

QCoro::Task<void> PracticeScreenState::markA() {
  const Life life = this->life();
  return guarded(life, "marking A", transportPart().markA());
}

QCoro::Task<void> PracticeScreenState::markB() {
  const Life life = this->life();
  return guarded(life, "marking B", transportPart().markB());
}

QCoro::Task<void> PracticeScreenState::clearAb() {
  const Life life = this->life();
  return guarded(life, "clearing A/B", transportPart().clearAb());
}

QCoro::Task<void> PracticeScreenState::editLoopRange() {
  const Life life = this->life();
  return guarded(life, "loop range", transportPart().editLoopRange());
}

void PracticeScreenState::beginScrub() { transportPart().beginScrub(); }

void PracticeScreenState::previewScrub(milliseconds position) { transportPart().previewScrub(position); }

QCoro::Task<void> PracticeScreenState::endScrub(milliseconds position) {
  const Life life = this->life();
  return guarded(life, "drag end", transportPart().endScrub(position));
}

QCoro::Task<void> PracticeScreenState::seekReference(milliseconds position) { return transportPart().seek(position); }

QCoro::Task<void> PracticeScreenState::stepFrame(int direction) {
  const Life life = this->life();
  return guarded(life, "frame step", transportPart().stepFrame(direction));
}

void PracticeScreenState::toggleMirror() { transportPart().toggleMirror(); }

QCoro::Task<void> PracticeScreenState::toggleSound() {
  const Life life = this->life();
  return guarded(life, "sound", transportPart().toggleSound());
}

QCoro::Task<void> PracticeScreenState::setLoopSwitch(bool on) {
  const Life life = this->life();
  return guarded(life, "loop switch", transportPart().setLoopSwitch(on));
}

QCoro::Task<void> PracticeScreenState::choosePreparationSeconds(int seconds) {
  const Life life = this->life();
  return guarded(life, "preparation time", transportPart().choosePreparationSeconds(seconds));
}

void PracticeScreenState::schedulePersist() { transportPart().schedulePersist(); }

QCoro::Task<void> PracticeScreenState::persistProgress(bool force) { return transportPart().persistProgress(force); }

double PracticeScreenState::chosenSpeed() const { return transportPart().chosenSpeed(); }

bool PracticeScreenState::transportBusy() const { return transportPart().transportBusy(); }
bool PracticeScreenState::loopReturning() const { return transportPart().loopReturning(); }
bool PracticeScreenState::loopArmedAtEnd() const { return transportPart().loopArmedAtEnd(); }
int PracticeScreenState::preparationRemaining() const { return transportPart().preparationRemaining(); }
const std::optional<std::chrono::milliseconds> &PracticeScreenState::scrubPreview() const {
  return transportPart().scrubPreview();
}
const std::optional<QString> &PracticeScreenState::flashText() const { return transportPart().flashText(); }
bool PracticeScreenState::mirrorView() const { return transportPart().mirrorView(); }

void PracticeScreenState::setMirrorView(bool mirrored) {
  // The signal goes out only on a real change, so setting the same view twice tells the listeners
  // once.
  if (transportPart().setMirrorView(mirrored)) emit mirrorViewChanged(mirrored);
}

// ---- the transport ----

void TransportPart::invalidate() {
  // Running coroutines are not stopped here. They hold the old numbers and notice at their next
  // check that they are outdated.
  ++playGeneration_;
  ++seekGeneration_;
  loopArmedAtEnd_ = false;
}

// The flags are cleared here because an outdated coroutine no longer does so: it resets
// transportBusy_ only while its own generation is current, and the button would otherwise stay in
// the transition state. loopReturning_ is left to returnToLoopStart, which clears it itself.
void TransportPart::interrupt() {
  invalidate();
  resumeAfterScrub_ = false;
  scrubPreview_.reset();
  transportBusy_ = false;
}

// Raising the preparation number as well ends a running countdown when its current one-second wait
// returns; the delayed save is dropped.
void TransportPart::stop() {
  ++playGeneration_;
  ++seekGeneration_;
  ++preparationGeneration_;
  persistTimer_.reset();
}

void TransportPart::finalSave() {
  flashTimer_.reset();
  // Without a loaded pack and an initialized player there is no position worth keeping, so the
  // stored progress stays as it is.
  if (!screen_.ready_ || !screen_.pack_ || !screen_.packRepository_ || !screen_.primary_ ||
      !screen_.primary_->isInitialized()) {
    return;
  }
  const DancePack saved = screen_.pack_->copyWith(progressChanges(*screen_.pack_, true));
  screen_.pack_ = saved;
  // The write is detached because closing does not wait for it; the pack value is complete before
  // the task begins.
  runDetached(upsertDetached(screen_.packRepository_, saved), "final progress save");
}

bool TransportPart::setMirrorView(bool mirrored) {
  if (mirrorView_ == mirrored) return false;
  mirrorView_ = mirrored;
  return true;
}

QCoro::Task<void> TransportPart::playAll(bool play, std::function<bool()> shouldContinue, bool loopRestart) {
  // The ghost plays along only while it is on; a pause reaches every player.
  return coordinator_.setPlaying(screen_.primary_.get(), screen_.comparison(),
                                 screen_.ghostOn() ? screen_.ghost() : nullptr, screen_.session().mode(), play,
                                 playOptions(std::move(shouldContinue), loopRestart));
}

QCoro::Task<void> TransportPart::pauseAll() {
  return coordinator_.setPlaying(screen_.primary_.get(), screen_.comparison(), screen_.ghost(),
                                 screen_.session().mode(), false);
}

std::optional<LoopRange> TransportPart::activeLoopRange() const {
  const auto range = screen_.session().loopRange();
  if (!range) return std::nullopt;
  return LoopRange{range->first, range->second};
}

bool TransportPart::loopEnabled() const { return screen_.session().loopMode() == PracticeLoopMode::ab; }

std::int64_t TransportPart::shownPositionMs() const {
  // During a drag the player still stands at the old place, so the dragged position is shown until
  // endScrub drops the preview.
  return scrubPreview_ ? scrubPreview_->count() : screen_.positionMs();
}

// The order of the cases decides the face. A countdown comes first, for example “取消准备（3）” with
// three seconds left, then any transition, and only then playing or paused; a speed change during
// playback therefore shows the cancel face, matching what togglePlay does with a press at that
// moment.
PlayButtonFace TransportPart::playButton() const {
  PlayButtonFace face;
  face.selected = screen_.playingNow();
  if (preparationRemaining_ >= 1) {
    face.kind = PlayButtonFace::Kind::cancelPreparation;
    face.label = QStringLiteral("取消准备（") + QString::number(preparationRemaining_) + QStringLiteral("）");
  } else if ((screen_.primary_ && screen_.primary_->preparingLoop()) || transportBusy_ || loopReturning_) {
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

bool TransportPart::showsPlaybackPreparation() const {
  if (screen_.primary_ && screen_.primary_->preparingLoop()) return true;
  // A drag sets transportBusy_ too, so the preview is checked to keep a drag from looking like a
  // start being prepared.
  return transportBusy_ && !scrubPreview_ && !screen_.playingNow();
}

std::optional<PracticeStatusLine> TransportPart::statusLine() const {
  const PracticeSession &s = screen_.session();
  const bool eightCount = s.loopMode() == PracticeLoopMode::eightCount;
  // The line disappears when there is no flash, no eight-count loop and no mark. One mark alone is
  // enough to show it, with a dash for the other.
  if (!flashText_ && !eightCount && !s.startMs() && !s.endMs()) return std::nullopt;
  PracticeStatusLine line;
  // Taken from the session even while a flash replaces the text, so the loop indication does not
  // flicker with notices.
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

bool TransportPart::soundOff() const {
  // In compare mode the sound follows the choice of the heard side; the primary's own muted flag
  // would not tell whether the other side is heard.
  if (screen_.session().mode() == PracticeMode::compare) return screen_.compareListen() == CompareListen::mute;
  return screen_.primary_ && screen_.primary_->muted();
}

bool TransportPart::speedControlEnabled() const { return !screen_.recordingActive() && !transportBusy_; }

// Always yields 0 <= a < b <= d. With d = 60000, no marks and the position at 58000, a is 58000
// and the proposed 63000 is cut to 60000. At the very end a becomes 59999, which leaves room for b
// = 60000. A stored B that does not lie after a is replaced by a plus the proposed length.
std::optional<LoopRangeRequest> TransportPart::loopRangeProposal() const {
  const std::int64_t d = screen_.durationMs();
  if (d <= 0) return std::nullopt;
  const std::int64_t cur = std::clamp<std::int64_t>(screen_.positionMs(), 0, d);
  const std::optional<std::int64_t> a0 = screen_.session().startMs();
  const std::optional<std::int64_t> b0 = screen_.session().endMs();
  const std::int64_t a = std::clamp<std::int64_t>(a0.value_or(cur), 0, std::max<std::int64_t>(d - 1, 0));
  std::int64_t b = (b0 && a < *b0) ? *b0 : a + kProposedLoopMs;
  b = std::clamp<std::int64_t>(b, a + 1, d);
  return LoopRangeRequest{d, a, b, cur};
}

void TransportPart::flash(QString text) { flashFor(std::move(text), kFlashDuration); }

void TransportPart::flashFor(QString text, std::chrono::milliseconds duration) {
  if (!screen_.mounted_) return;
  // The old timer goes first; otherwise it could fire during the new notice and wipe its text
  // early.
  flashTimer_.reset();
  flashText_ = std::move(text);
  screen_.bumpTransport();
  flashTimer_ = screen_.timers_->start(duration, [this, life = screen_.life()] {
    if (life.gone()) return;
    flashText_.reset();
    screen_.bumpTransport();
  });
}

PlaybackCoordinator::PlayOptions TransportPart::playOptions(std::function<bool()> shouldContinue,
                                                            bool loopRestart) const {
  PlaybackCoordinator::PlayOptions options;
  // These functions capture this, so the options must not be used after the part is destroyed.
  options.comparisonPosition = [this](milliseconds p) { return screen_.comparisonPosition(p); };
  options.ghostPosition = [this](milliseconds p) { return screen_.ghostPosition(p); };
  options.loopRestart = loopRestart;
  options.shouldContinue = std::move(shouldContinue);
  return options;
}

QCoro::Task<void> TransportPart::pausePlayers() {
  // Cues are suspended and the training told before the players' pause is started, so neither
  // carries on while the pause is being awaited.
  screen_.beatsPart().suspendCues();
  screen_.trainingPart().notePaused();
  return pauseAll();
}

std::shared_ptr<Completion<void>> TransportPart::startPause() {
  auto done = std::make_shared<Completion<void>>();
  // The lambda captures nothing. The task and the completion arrive as parameters, which live in
  // the coroutine frame, while captures would die with the temporary lambda as soon as this
  // statement ends.
  runDetached(
      [](QCoro::Task<void> pausing, std::shared_ptr<Completion<void>> done) -> QCoro::Task<void> {
        try {
          co_await std::move(pausing);
          done->complete();
        } catch (...) {
          // The failure is passed on to the completion, so that endScrub, which waits for it, can
          // handle it.
          done->fail(std::current_exception());
        }
      }(pausePlayers(), done),
      "pausing for a drag");
  return done;
}

void TransportPart::cancelPreparation() {
  // The number is raised even with no countdown showing. The countdown loop itself ends only after
  // its current wait, so the remaining seconds are zeroed here for the button to change at once.
  ++preparationGeneration_;
  if (preparationRemaining_ != 0) {
    preparationRemaining_ = 0;
    if (screen_.mounted_) screen_.bumpTransport();
  }
}

QCoro::Task<void> TransportPart::togglePlay() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  const bool wasPlaying = screen_.playingNow();
  // A press that will pause or cancel quiets the cues right away, ahead of the waits below.
  if (wasPlaying || transportBusy_ || loopReturning_) {
    screen_.beatsPart().suspendCues();
    screen_.trainingPart().notePaused();
  }
  if (loopReturning_ || transportBusy_) {
    // For a loop return, raising the seek number is enough: returnToLoopStart sees it, does not
    // restart, and clears loopReturning_ on its way out. Any other transition is taken over here
    // by raising the play number, so its flags must be cleared here too.
    if (!loopReturning_) {
      // A press during a transition cancels it.
      scrubPreview_.reset();
      resumeAfterScrub_ = false;
      transportBusy_ = false;
      ++playGeneration_;
    }
    ++seekGeneration_;
    // Disarmed, since a player stopped at the end would otherwise count as a loop waiting to go
    // back, and the next tick would undo the cancel.
    loopArmedAtEnd_ = false;
    auto setPlayingCall = pauseAll();
    co_await setPlayingCall;
    if (!life.gone()) screen_.bumpTransport();
    co_return;
  }
  const int g = ++playGeneration_;
  ++seekGeneration_;
  // A deliberate pause near the end must not be taken for playback that ran out there.
  if (wasPlaying) loopArmedAtEnd_ = false;
  if (screen_.recordingActive()) co_return;
  // During a training rest the press ends the training and does not start playback.
  if (screen_.trainingPart().resting()) {
    screen_.trainingPart().cancel();
    co_return;
  }
  // A second press during the countdown cancels it. The first call is still waiting and leaves at
  // its own number check.
  if (preparationRemaining_ >= 1) {
    cancelPreparation();
    co_return;
  }
  const std::int64_t preparation = screen_.pack_ ? screen_.pack_->preparationSeconds() : 0;
  if (!wasPlaying && preparation > 0) {
    // With 3 seconds the loop shows 3, 2, 1, waiting a second after each. The number c ties the
    // loop to this countdown, so one begun later does not keep an older one alive.
    const int c = ++preparationGeneration_;
    // Held by its own shared pointer, so the timers outlive the wait even if the screen goes away
    // during it.
    std::shared_ptr<PracticeTimers> timers = screen_.timers_;
    for (std::int64_t n = preparation; n >= 1; --n) {
      preparationRemaining_ = int(n);
      screen_.bumpTransport();
      auto waitCall = timers->wait(kCountdownStep);
      co_await waitCall;
      // The life check must stand first: it short-circuits before a member of a destroyed part is
      // read.
      if (life.gone() || preparationGeneration_ != c) co_return;
    }
    preparationRemaining_ = 0;
  }
  transportBusy_ = true;
  screen_.bumpTransport();
  // Read afresh, because the countdown may have taken seconds since wasPlaying was noted.
  const bool play = !screen_.playingNow();
  // Handed down to the coordinator as shouldContinue, so a start overtaken by a newer press can
  // give up between its own steps.
  auto check = [life, this, g] { return !life.gone() && playGeneration_ == g; };
  bool failed = false;
  try {
    auto setPlayingCall2 = playAll(play, check);
    co_await setPlayingCall2;
  } catch (...) {
    logFailure("starting playback", std::current_exception());
    failed = true;
  }
  // Once the part is destroyed no member may be touched. When the screen is merely gone, the flags
  // are still put right but nothing is shown, which is why the two checks are kept apart.
  if (life.destroyed()) co_return;
  if (failed) {
    // An overtaken start reports nothing, as the newer action decides what the user sees.
    if (life.gone() || playGeneration_ != g) {
      if (playGeneration_ == g) transportBusy_ = false;
      co_return;
    }
    // One player may have started before another failed, so all are paused before the notice.
    auto pauseAfterFailureCall = pauseAfterFailure(g);
    co_await pauseAfterFailureCall;
    if (life.destroyed()) co_return;
    if (!life.gone()) {
      const QString text = QStringLiteral("播放未能启动，录像已保留。请重试");
      flash(text);
      if (screen_.deps_.prompts) screen_.deps_.prompts->notify(text);
    }
  }
  // A newer action has set the flag for itself by now if the numbers differ; clearing it then
  // would end that action's transition early.
  if (playGeneration_ == g) transportBusy_ = false;
  if (!life.gone()) screen_.bumpTransport();
}

QCoro::Task<void> TransportPart::pauseAfterFailure(int generation) {
  const auto life = screen_.life();
  std::exception_ptr pauseFailure;
  try {
    auto pausePlayersCall = pausePlayers();
    co_await pausePlayersCall;
  } catch (...) {
    pauseFailure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  if (pauseFailure) {
    // The rethrow skips the caller's own cleanup, so the busy flag is released here if this action
    // still owns it.
    if (playGeneration_ == generation) transportBusy_ = false;
    std::rethrow_exception(pauseFailure);
  }
}

// A failed start is dealt with here: logged, the players paused and a notice shown. Callers see a
// normal return and continue with their cleanup. If the action was overtaken, the failure is
// logged and left at that.
QCoro::Task<void> TransportPart::resumePlayers(int generation) {
  const auto life = screen_.life();
  auto check = [life, this, generation] { return !life.gone() && playGeneration_ == generation; };
  bool failed = false;
  try {
    auto setPlayingCall = playAll(true, check);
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

QCoro::Task<void> TransportPart::setMode(PracticeMode mode) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Training and countdown end even when the chosen mode is already the current one, because both
  // calls come before that comparison.
  screen_.trainingPart().cancel();
  cancelPreparation();
  const PracticeMode old = screen_.session().mode();
  if (mode == old) co_return;
  if (screen_.recordingActive() || screen_.followPart().starting()) {
    flash(QStringLiteral("请先停止录制"));
    co_return;
  }
  // An unfinished drag is dropped; the raised play number below makes its endScrub leave without
  // seeking or resuming.
  scrubPreview_.reset();
  resumeAfterScrub_ = false;
  // Only a switch into or out of compare pauses and resumes; solo and follow share playback.
  const bool resume = screen_.playingNow() && (mode == PracticeMode::compare || old == PracticeMode::compare);
  const int g = ++playGeneration_;
  ++seekGeneration_;
  std::exception_ptr failure;
  try {
    // A running transition or loop return may start players at any moment, so it is paused as
    // well, even when playback will not be resumed afterwards.
    if (resume || transportBusy_ || loopReturning_) {
      transportBusy_ = true;
      loopArmedAtEnd_ = false;
      auto pausePlayersCall = pausePlayers();
      co_await pausePlayersCall;
      if (life.destroyed()) co_return;
    }
    // Leaving solo ends the primary's comparison playback before the second player is set up or
    // removed.
    if (old == PracticeMode::solo) {
      auto endComparisonPlaybackCall = screen_.primary_->endComparisonPlayback();
      co_await endComparisonPlaybackCall;
    }
    if (life.destroyed()) co_return;
    if (mode == PracticeMode::compare) {
      auto ensureSecondaryCall = screen_.comparePart().ensureSecondary();
      co_await ensureSecondaryCall;
      auto applyCompareAudioCall = screen_.comparePart().applyAudio();
      co_await applyCompareAudioCall;
    } else {
      auto disposeSecondaryCall = screen_.comparePart().disposeSecondary();
      co_await disposeSecondaryCall;
      // Outside compare mode one muted flag is all there is, so any listening choice other than
      // mute leaves the primary audible.
      auto setMutedCall = screen_.primary_->setMuted(screen_.compareListen() == CompareListen::mute);
      co_await setMutedCall;
    }
    if (life.destroyed()) co_return;
    // The session takes the new mode only after the players are ready and no newer action has come
    // in between. A failure or an overtaking before this point leaves the old mode in the session.
    if (!life.gone() && playGeneration_ == g) {
      screen_.viewModel_->setMode(mode);
      screen_.followPart().modeChanged(mode, old);
      // The heard side is applied only in compare mode, so once more now that it is on,
      // whichever mode it came from.
      if (mode == PracticeMode::compare) {
        auto applyCompareAudioCall2 = screen_.comparePart().applyAudio();
        co_await applyCompareAudioCall2;
      }
      if (!life.destroyed()) screen_.rebuild();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  std::exception_ptr resumeFailure;
  // The mode comparison skips the resume when the switch failed before the session changed. A
  // failure after that point still resumes, since the new mode is in force.
  if (resume && !life.gone() && playGeneration_ == g && screen_.session().mode() == mode) {
    try {
      auto resumePlayersCall = resumePlayers(g);
      co_await resumePlayersCall;
    } catch (...) {
      resumeFailure = std::current_exception();
    }
    if (life.destroyed()) co_return;
  }
  if (playGeneration_ == g) transportBusy_ = false;
  if (!life.gone()) screen_.bumpTransport();
  // Errors are rethrown last, so the busy flag and the display are right by then. The failure of
  // the switch itself takes precedence over one from the resume.
  if (failure) std::rethrow_exception(failure);
  if (resumeFailure) std::rethrow_exception(resumeFailure);
}

QCoro::Task<void> TransportPart::setPlayerSpeeds(double speed) {
  // A take's player runs at the speed divided by the reference speed stored with the take: at
  // speed 1.0 and a reference speed of 0.5 it plays at 2.0. Without a take the divisor is 1.0.
  const double comparisonBase = screen_.comparedTake() ? screen_.comparedTake()->referenceSpeed() : 1.0;
  const double ghostBase = screen_.ghostTake() ? screen_.ghostTake()->referenceSpeed() : 1.0;
  return coordinator_.setSpeed(screen_.primary_.get(), screen_.comparison(), screen_.ghost(), speed,
                               speed / comparisonBase, speed / ghostBase);
}

QCoro::Task<void> TransportPart::setSpeed(double speed, bool keepTraining) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // keepTraining separates a change made on behalf of a running training from one made by hand.
  // The latter ends the training and is passed to the sections, but only after the recording
  // check, so a refused change leaves the section alone.
  if (!keepTraining) screen_.trainingPart().cancel(false);
  if (screen_.recordingActive()) co_return;
  // Set by hand: the current section takes this speed from now on.
  if (!keepTraining) screen_.sectionsPart().speedSetByHand();
  screen_.beatsPart().suspendCues();
  // Raising the play number also overtakes a start or drag still in progress; this call then owns
  // the busy flag.
  const int g = ++playGeneration_;
  transportBusy_ = true;
  screen_.bumpTransport();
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
    // The players may be left at different speeds after a partial failure, so they are paused and
    // not left running apart.
    auto pauseAfterFailureCall = pauseAfterFailure(g);
    co_await pauseAfterFailureCall;
    if (life.destroyed()) co_return;
    flash(QStringLiteral("速度切换未能完成，请重试"));
  }
  if (playGeneration_ == g) transportBusy_ = false;
  if (life.gone()) co_return;
  screen_.bumpTransport();
  // Saved at once, not through the delayed timer. persistProgress catches a failed save itself, so
  // this cannot fail the speed change.
  auto persistProgressCall = persistProgress(false);
  co_await persistProgressCall;
}

QCoro::Task<void> TransportPart::markA() {
  if (!screen_.mounted_) co_return;
  screen_.trainingPart().cancel();
  cancelPreparation();
  if (screen_.recordingActive()) co_return;
  // Clamped because markStart throws for a negative position.
  const std::int64_t p = std::max<std::int64_t>(screen_.positionMs(), 0);
  screen_.viewModel_->markStart(p);
  flash(QStringLiteral("已设 A ") + practiceTime(p));
  auto updateActiveSlotBoundsCall = screen_.sectionsPart().updateActiveBounds(false);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> TransportPart::markB() {
  if (!screen_.mounted_) co_return;
  screen_.trainingPart().cancel();
  cancelPreparation();
  if (screen_.recordingActive()) co_return;
  const std::int64_t p = screen_.positionMs();
  const std::optional<std::int64_t> a = screen_.session().startMs();
  // These two checks repeat the conditions under which markEnd throws, turning them into notices.
  // With A at 4000, a press at 4000 is refused and one at 4001 is accepted.
  if (!a) {
    flash(QStringLiteral("请先打 A 点"));
    co_return;
  }
  if (*a >= p) {
    flash(QStringLiteral("B 须晚于 A（当前 A ") + practiceTime(*a) + QStringLiteral("）"));
    co_return;
  }
  screen_.viewModel_->markEnd(p);
  flash(QStringLiteral("循环 ") + practiceTime(*a) + QStringLiteral(" – ") + practiceTime(p) +
        QStringLiteral(" · 可拖「循环内」条"));
  auto updateActiveSlotBoundsCall = screen_.sectionsPart().updateActiveBounds(false);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> TransportPart::clearAb() {
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  screen_.viewModel_->clearLoop();
  flash(QStringLiteral("已清除 A/B"));
  // True here, where markA and markB pass false, because this edit removes the marks.
  auto updateActiveSlotBoundsCall = screen_.sectionsPart().updateActiveBounds(true);
  co_await updateActiveSlotBoundsCall;
}

QCoro::Task<void> TransportPart::editLoopRange() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  screen_.trainingPart().cancel();
  if (screen_.recordingActive()) co_return;
  cancelPreparation();
  const std::optional<LoopRangeRequest> proposal = loopRangeProposal();
  // No known duration means no proposal, and then no dialog opens.
  if (!proposal || !screen_.deps_.prompts) co_return;
  auto editLoopRangeCall = screen_.deps_.prompts->editLoopRange(*proposal);
  const auto result = co_await editLoopRangeCall;
  // The dialog can stay open for a long time, so the screen may have closed before an answer
  // arrives.
  if (!result || life.gone()) co_return;
  // A negative start is the dialog's way of asking for the marks to be cleared.
  if (result->first < 0) {
    auto clearAbCall = clearAb();
    co_await clearAbCall;
    co_return;
  }
  // The dialog checked the pair; anything else is not applied.
  if (result->second <= result->first || result->second > proposal->durationMs) co_return;
  // A must be set before B, since markEnd compares with the current A. Moving 1000–5000 to
  // 8000–12000, markStart(8000) first drops the old B, then markEnd(12000) sets the new one and
  // turns the loop on.
  screen_.viewModel_->markStart(result->first);
  screen_.viewModel_->markEnd(result->second);
  auto updateActiveSlotBoundsCall = screen_.sectionsPart().updateActiveBounds(false);
  co_await updateActiveSlotBoundsCall;
  if (life.gone()) co_return;
  auto persistProgressCall = persistProgress(false);
  co_await persistProgressCall;
}

void TransportPart::beginScrub() {
  try {
    if (!screen_.mounted_ || screen_.recordingActive()) return;
    // A second drag may begin before the first has finished. The players are paused by then, so
    // the earlier wish to resume is kept as long as a preview exists.
    resumeAfterScrub_ = screen_.playingNow() || (scrubPreview_ && resumeAfterScrub_);
    // endScrub later uses this number to tell whether the drag still owns the transport.
    scrubGeneration_ = ++playGeneration_;
    ++seekGeneration_;
    loopArmedAtEnd_ = false;
    transportBusy_ = true;
    // The preview begins at the player's position, so the shown time does not jump before the
    // first move.
    scrubPreview_ = screen_.primary_->position();
    // Started but not awaited, so the drag responds immediately. endScrub waits for this pause
    // before it seeks.
    scrubPause_ = startPause();
    screen_.bumpTransport();
  } catch (...) {
    logFailure("drag start", std::current_exception());
  }
}

// Moves the shown position and leaves the players where they are; the one seek happens at the end
// of the drag.
void TransportPart::previewScrub(milliseconds position) {
  if (!screen_.mounted_ || screen_.recordingActive()) return;
  scrubPreview_ = position;
  screen_.bumpTransport();
}

QCoro::Task<void> TransportPart::endScrub(milliseconds position) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  // Copied before the first wait, because a new drag can overwrite these members while this one is
  // suspended.
  const bool resume = resumeAfterScrub_;
  const int g = scrubGeneration_;
  const std::shared_ptr<Completion<void>> pause = scrubPause_;
  auto current = [life, this, g] { return !life.gone() && playGeneration_ == g; };
  bool failed = false;
  try {
    if (pause) co_await *pause;
    // A newer action owns the state.
    if (!current()) co_return;
    auto seekCall = screen_.primary_->seek(position);
    co_await seekCall;
    if (current()) {
      // Resuming goes through the coordinator with the position functions of playOptions. When
      // staying paused nothing would move the comparison, so it gets its own seek, provided the
      // mapped position lies within the take; before its start or past its end it stays where it
      // is.
      if (resume) {
        auto resumePlayersCall = resumePlayers(g);
        co_await resumePlayersCall;
      } else if (screen_.session().mode() == PracticeMode::compare && screen_.comparison()) {
        const milliseconds m = screen_.comparisonPosition(position);
        if (m >= 0ms && m <= screen_.comparison()->duration()) {
          auto seekCall2 = screen_.comparison()->seek(m);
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
  // An overtaken drag leaves the preview and the busy flag, which now belong to the newer action.
  if (!current()) co_return;
  scrubPreview_.reset();
  transportBusy_ = false;
  screen_.bumpTransport();
}

QCoro::Task<void> TransportPart::seek(milliseconds position) {
  // A direct seek runs as a complete drag, which gives it the same pausing, resuming and
  // cancelling rules. The end goes through the screen's operation and thus through guarded.
  beginScrub();
  previewScrub(position);
  auto endScrubCall = screen_.endScrub(position);
  co_await endScrubCall;
}

QCoro::Task<void> TransportPart::stepFrame(int direction) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  const std::int64_t d = screen_.durationMs();
  // From position 20, a step back gives -13 and is held at 0. The upper bound applies only when
  // the duration is known, as a duration of 0 would pin each step to the start.
  std::int64_t target = std::max<std::int64_t>(screen_.positionMs() + direction * kFrameStepMs, 0);
  if (d > 0) target = std::min(target, d);
  // Only the reference steps; followers align at the next start.
  auto pauseCall = screen_.primary_->pause();
  co_await pauseCall;
  if (life.gone()) co_return;
  auto seekCall = screen_.primary_->seek(milliseconds(target));
  co_await seekCall;
  if (life.gone()) co_return;
  screen_.bumpTransport();
}

void TransportPart::tick() {
  if (!screen_.mounted_ || !screen_.primary_) return;
  const std::int64_t position = screen_.primary_->position().count();
  const bool isPlaying = screen_.primary_->isPlaying();
  // The sample is stored before the other parts run. It raises no signal; the display is refreshed
  // at a limited rate at the end of the tick.
  screen_.viewModel_->updatePlayback(position, screen_.primary_->speed());

  screen_.followPart().tick(position);

  screen_.trainingPart().tick();

  const std::optional<LoopRange> range = activeLoopRange();
  // A training run gets no loop range: a gapless loop would wrap before the pass's B
  // without the training tick ever seeing it.
  const std::optional<LoopRange> playerRange = screen_.trainingPart().queue() ? std::nullopt : range;
  // The adapter ignores an unchanged range; skipping the call saves a task per tick.
  if (playerRange != screen_.primary_->loopRange()) {
    runDetached(screen_.primary_->configurePracticeLoop(playerRange), "loop range");
  }
  noteUnloopableRange(playerRange);

  const std::int64_t duration = screen_.primary_->duration().count();
  // The duration must be known; otherwise position 0 of a player that is not ready would pass for
  // the end.
  const bool atEnd = duration > 0 && position >= duration;
  // A player that runs to its end stops by itself, so isPlaying alone cannot tell that from a
  // pause. The flag remembers that it was playing and survives a stop within the last 500 ms: with
  // a duration of 60000, stopped at 59700 it stays armed, at 59200 it is dropped.
  if (!range) {
    loopArmedAtEnd_ = false;
  } else if (isPlaying) {
    loopArmedAtEnd_ = true;
  } else if (!loopReturning_ && duration - position > kArmWindowMs) {
    loopArmedAtEnd_ = false;
  }

  // While a training queue exists, its own tick decides when a pass is over, so the ordinary
  // return to A is left out.
  if (!screen_.trainingPart().queue()) {
    const bool active = isPlaying || (atEnd && loopArmedAtEnd_);
    // An armed stop at the end counts as active, which lets a loop whose B is the end of the video
    // go round.
    const std::optional<std::int64_t> target = screen_.viewModel_->loopSeekTarget(active, position);
    // A loop waiting for B takes over without a seek; the player is only sent back when none does.
    if (target && !loopReturning_ && !screen_.primary_->activeLoop() && !screen_.primary_->handOverAtEnd()) {
      runDetached(returnToLoopStart(*target), "loop return");
    }
  }

  screen_.comparePart().softSync();
  screen_.ghostPart().softSync();

  const PracticeTimers::TimePoint now = screen_.timers_->now();
  screen_.beatsPart().tick(now);

  // A change in any of the three is shown at once; without one, the display and the save request
  // are limited to one per kTransportRefresh.
  const TransportTriple triple{isPlaying, screen_.primary_->preparingLoop() != nullptr,
                               transportBusy_ || loopReturning_};
  const bool changed = !lastTransportState_ || *lastTransportState_ != triple;
  lastTransportState_ = triple;
  if (changed || !lastTransportRefresh_ || now - *lastTransportRefresh_ >= kTransportRefresh) {
    lastTransportRefresh_ = now;
    screen_.bumpTransport();
    schedulePersist();
  }
}

// Said once per range: a range too long for a clip, or whose clip could not be made (or
// whose sound output would not open), returns from B to A by seeking.
void TransportPart::noteUnloopableRange(std::optional<LoopRange> range) {
  // Called on each tick, so the remembered range is what keeps a notice from repeating. The length
  // test is strict: a span of exactly kMaxLoopSpanMs gets no notice for its length.
  if (!range || noticedUnloopable_ == range) return;
  if (range->endMs - range->startMs > VideoPlayerAdapter::kMaxLoopSpanMs) {
    noticedUnloopable_ = range;
    flash(QStringLiteral("循环段超过 90 秒，回到起点时会稍有停顿"));
  } else if (screen_.primary_->failedLoopRange() == range) {
    noticedUnloopable_ = range;
    flash(QStringLiteral("这一段暂时无法无缝循环，回到起点时会稍有停顿"));
  }
}

QCoro::Task<void> TransportPart::returnToLoopStart(std::int64_t targetMs) {
  const auto life = screen_.life();
  screen_.beatsPart().suspendCues();
  // Set before the first wait, so the following ticks do not start a second return while the
  // position still stands at or past B.
  loopReturning_ = true;
  const int s = ++seekGeneration_;
  const std::optional<LoopRange> range = activeLoopRange();
  // Changing the marks or leaving the loop during the return also ends it, since the target
  // belongs to the range noted at the start.
  auto proceed = [life, this, s, range] { return !life.gone() && seekGeneration_ == s && activeLoopRange() == range; };
  bool failed = false;
  try {
    auto setPlayingCall = pauseAll();
    co_await setPlayingCall;
    if (proceed()) {
      // The seeks are created first and awaited afterwards, so the players move at the same time
      // and the pause at A is as long as the slowest seek, not their sum.
      std::vector<QCoro::Task<void>> seeks;
      seeks.push_back(screen_.primary_->seek(milliseconds(targetMs)));
      const milliseconds compareTarget = screen_.comparisonPosition(milliseconds(targetMs));
      // The comparison is moved only if A falls inside its take; the ghost below follows the same
      // rule.
      if (screen_.session().mode() == PracticeMode::compare && screen_.comparison() && compareTarget >= 0ms &&
          compareTarget <= screen_.comparison()->duration()) {
        seeks.push_back(screen_.comparison()->seek(compareTarget));
      }
      const milliseconds ghostTarget = screen_.ghostPosition(milliseconds(targetMs));
      if (screen_.ghostOn() && screen_.ghost() && ghostTarget >= 0ms && ghostTarget <= screen_.ghost()->duration()) {
        seeks.push_back(screen_.ghost()->seek(ghostTarget));
      }
      std::exception_ptr seekFailure;
      // All seeks are awaited even if one fails, so none is still moving a player when the failure
      // is handled. The first exception is the one reported.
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
        // With a single player involved, the primary may restart by itself. If it declines, or a
        // comparison or ghost plays along, the coordinator starts the players together.
        if (screen_.session().mode() == PracticeMode::solo && !screen_.ghostOn()) {
          auto tryLoopRestartCall = screen_.primary_->tryLoopRestart(proceed);
          restarted = co_await tryLoopRestartCall;
        }
        if (!restarted && proceed()) {
          auto setPlayingCall2 = playAll(true, proceed, true);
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
      auto pauseAllCall = pauseAll();
      co_await pauseAllCall;
    } catch (...) {
      logFailure("pausing after a failed loop return", std::current_exception());
    }
    if (life.destroyed()) co_return;
    // Otherwise a player stopped at the end would stay armed and the tick would try the failed
    // return again.
    loopArmedAtEnd_ = false;
    if (!life.gone()) flash(QStringLiteral("循环回跳失败，请重新播放"));
  }
  // Cleared without a number check, even when the return was cancelled: tick starts a return only
  // while this flag is off, so no later one can own it.
  loopReturning_ = false;
}

void TransportPart::toggleMirror() {
  try {
    if (!screen_.mounted_) return;
    const PracticeTimers::TimePoint now = screen_.timers_->now();
    // An ignored tap does not restart the window. After a tap at 0 ms, one at 30 ms is dropped and
    // one at 60 ms counts.
    if (lastMirrorTap_ && std::chrono::duration_cast<milliseconds>(now - *lastMirrorTap_) < kMirrorDebounce) {
      return;
    }
    lastMirrorTap_ = now;
    // The session's value is the one that is flipped; the view is then set to match it, so the two
    // cannot drift apart by toggling.
    const bool mirrored = !screen_.session().mirrored();
    screen_.viewModel_->setMirror(mirrored);
    screen_.setMirrorView(mirrored);
    screen_.bumpTransport();
    schedulePersist();
  } catch (...) {
    logFailure("mirror", std::current_exception());
  }
}

QCoro::Task<void> TransportPart::toggleSound() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  if (screen_.session().mode() == PracticeMode::compare) {
    // Turning the sound back on picks the left side, whichever side was heard before muting.
    screen_.comparePart().setListen(screen_.compareListen() == CompareListen::mute ? CompareListen::left : CompareListen::mute);
    auto applyCompareAudioCall = screen_.comparePart().applyAudio();
    co_await applyCompareAudioCall;
    if (life.gone()) co_return;
    screen_.bumpTransport();
    auto persistProgressCall = persistProgress(false);
    co_await persistProgressCall;
    co_return;
  }
  const bool wasMuted = screen_.primary_->muted();
  auto setMutedCall = screen_.primary_->setMuted(!wasMuted);
  co_await setMutedCall;
  if (life.gone()) co_return;
  // The listening choice follows the player's flag, because both a later switch to compare mode
  // and the saved muted value are taken from it.
  screen_.comparePart().setListen(wasMuted ? CompareListen::left : CompareListen::mute);
  screen_.bumpTransport();
  auto persistProgressCall2 = persistProgress(false);
  co_await persistProgressCall2;
}

QCoro::Task<void> TransportPart::setLoopSwitch(bool on) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  if (on) {
    const std::optional<std::int64_t> a = screen_.session().startMs();
    const std::optional<std::int64_t> b = screen_.session().endMs();
    // Without an ordered pair there is nothing to loop, so the range dialog opens. Accepting a
    // range there switches the loop on through markEnd; cancelling leaves it off.
    if (!a || !b || *a >= *b) {
      auto editLoopRangeCall = editLoopRange();
      co_await editLoopRangeCall;
      co_return;
    }
    screen_.viewModel_->setLoop(PracticeLoopMode::ab, true);
    auto persistProgressCall = persistProgress(false);
    co_await persistProgressCall;
    co_return;
  }
  // The current mode is passed so that an eight-count loop is switched off as well; setLoop
  // ignores a mode that is not the current one. The marks stay set.
  screen_.viewModel_->setLoop(screen_.session().loopMode(), false);
  // The player is told now and not at the next tick. The session has already changed, so a tick
  // during this wait compares the player with the new state.
  auto configurePracticeLoopCall = screen_.primary_->configurePracticeLoop(std::nullopt);
  co_await configurePracticeLoopCall;
  if (life.gone()) co_return;
  auto persistProgressCall2 = persistProgress(false);
  co_await persistProgressCall2;
}

QCoro::Task<void> TransportPart::choosePreparationSeconds(int seconds) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  cancelPreparation();
  // Values other than 0, 3 and 5 are ignored, but a running countdown has been cancelled by then.
  if (seconds != 0 && seconds != 3 && seconds != 5) co_return;
  QPointer<LocalPackRepository> repository = screen_.packRepository_;
  if (!repository || !screen_.pack_) co_return;
  // The repository's copy is the base, so changes stored there since the screen loaded its pack
  // are not overwritten. The screen's own pack serves when the repository does not know the id.
  const DancePack base = repository->byId(screen_.pack_->id()).value_or(*screen_.pack_);
  const DancePack changed = base.copyWith({.preparationSeconds = seconds});
  auto upsertCall = repository->upsert(changed);
  co_await upsertCall;
  if (life.gone()) co_return;
  // Taken over only after the write succeeded, so after a failure the next countdown still uses
  // the old setting.
  screen_.pack_ = changed;
  screen_.bumpTransport();
}

void TransportPart::schedulePersist() {
  if (!screen_.mounted_) return;
  // The save runs 1 s after the first request of a burst.
  if (persistTimer_ && persistTimer_->pending()) return;
  // Requests during the wait do not push it back: with requests at 0 and 0.9 s, one save runs at 1
  // s. It reads the state when it fires and so covers both.
  persistTimer_ = screen_.timers_->start(kPersistDelay, [this, life = screen_.life()] {
    if (life.gone()) return;
    persistProgress(false);
  });
}

QCoro::Task<void> TransportPart::persistProgress(bool force) {
  const auto life = screen_.life();
  std::exception_ptr failure;
  bool saved = false;
  try {
    auto persistProgressCall = saveProgress(force);
    saved = co_await persistProgressCall;
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return;
  if (!failure) {
    // A call that had nothing to write returns false and does not end a streak of failures. Fail,
    // fail, success, fail gives two notices.
    if (saved) progressSaveFailing_ = false;
    co_return;
  }
  logFailure("saving progress", failure);
  // One notice per streak of failed saves.
  if (!progressSaveFailing_ && screen_.mounted_ && screen_.deps_.prompts) {
    screen_.deps_.prompts->notify(PracticeScreenState::kProgressSaveFailed);
  }
  progressSaveFailing_ = true;
}

DancePack::Changes TransportPart::progressChanges(const DancePack &base, bool readPosition) const {
  DancePack::Changes changes;
  // Without a readable position the field stays unset and is not written as 0.
  if (readPosition && screen_.primary_ && screen_.primary_->isInitialized()) {
    changes.lastPositionMs = std::max<std::int64_t>(screen_.primary_->position().count(), 0);
  }
  // Uses the speed from before a training run, so a speed the training set for a pass is not
  // stored as the user's choice.
  changes.lastSpeed = chosenSpeed();
  changes.lastLoopMode = practiceLoopModeName(screen_.session().loopMode());
  changes.muted = screen_.compareListen() == CompareListen::mute;
  changes.mirrorDefault = screen_.session().mirrored();
  if (screen_.session().slotId()) changes.lastSlotId = *screen_.session().slotId();
  changes.compareOffsetSec = screen_.compareOffsetSec();
  changes.compareListen = compareListenName(screen_.compareListen());
  // The sections come from the screen's pack, with the current marks worked in, and not from the
  // base read out of the repository.
  changes.practiceSlots = screen_.sectionsPart().withCurrentAb(screen_.pack_ ? *screen_.pack_ : base);
  // A recording path from the follow part wins; otherwise the one already in the screen's pack is
  // carried over, so a save does not lose it.
  if (const std::optional<QString> &lastFollowPath = screen_.followPart().lastPath()) {
    changes.lastFollowRecordingPath = *lastFollowPath;
  } else if (screen_.pack_ && screen_.pack_->lastFollowRecordingPath()) {
    changes.lastFollowRecordingPath = *screen_.pack_->lastFollowRecordingPath();
  }
  return changes;
}

QCoro::Task<bool> TransportPart::saveProgress(bool force) {
  QPointer<LocalPackRepository> repository = screen_.packRepository_;
  if (!repository && screen_.mounted_) repository = screen_.deps_.packs;
  if (!screen_.pack_ || !repository || !screen_.ready_) co_return false;
  const bool initialised = screen_.primary_ && screen_.primary_->isInitialized();
  // With force, progress is written even before the player is initialized, just without a
  // position.
  if (!initialised && !force) co_return false;
  const DancePack base = repository->byId(screen_.pack_->id()).value_or(*screen_.pack_);
  const DancePack saved = base.copyWith(progressChanges(base, initialised));
  // Compared before pack_ is replaced in the next statement, after which both sides would be the
  // same.
  const bool sectionsChanged = saved.practiceSlots() != screen_.pack_->practiceSlots();
  // Assigned before the write, unlike the preparation time: if the write fails, the screen keeps
  // the new values and a later save carries them again.
  screen_.pack_ = saved;
  // The strip's chips show the sections' stored speeds.
  if (sectionsChanged && screen_.mounted_) screen_.rebuild();
  auto upsertCall = repository->upsert(saved);
  co_await upsertCall;
  co_return true;
}

double TransportPart::chosenSpeed() const {
  // During training the reference runs at the pass's speed, so the speed noted before the run is
  // the chosen one; outside training the current speed is.
  return screen_.trainingPart().speedBefore().value_or(screen_.referenceSpeed());
}
