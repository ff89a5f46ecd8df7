/*
 * Forwards the screen's beat operations to BeatsPart, which reads and changes the screen's pack
 * and drives its player. Each tick refreshes the count from the position, then starts or stops the
 * sampling that feeds the cue controller. User actions are coroutines that consult the life token
 * after suspending: gone() ends the action, and destroyed() guards places where clean-up is still
 * due on a screen that merely left. A generation number lets a stop invalidate a cue sample
 * already under way.
 */
#include "features/practice_screen/beats/beats_part.h"

// The practice screen's live count, eight-count loop, count "1", tempo and beat cues.
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QCoroTimer>

#include "core/json/json.h"
#include "core/rounding.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/beats/beat_grid.h"
#include "features/practice_screen/beats/beats_file.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/sections/sections_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/support/practice_text.h"
#include "features/practice_screen/transport/transport_part.h"
#include "infrastructure/media/beat_cue_controller.h"
#include "infrastructure/storage/run_on_worker.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

// ---- the screen's beats and eight-count operations ----

QCoro::Task<void> PracticeScreenState::seekToCount(int beat, bool half) {
  return guarded(life(), "jumping to a count", beatsPart().seekToCount(beat, half));
}

// Not wrapped in guarded, because nudgeEightWindow catches and reports its own failures.
QCoro::Task<void> PracticeScreenState::stepEight(int delta) { return beatsPart().nudgeEightWindow(delta); }

QCoro::Task<void> PracticeScreenState::onEightCountTap() {
  return guarded(life(), "the eight-count loop", beatsPart().eightCountTap());
}

QCoro::Task<void> PracticeScreenState::setCount1Here() {
  return guarded(life(), "count 1", beatsPart().setCount1Here());
}

void PracticeScreenState::toggleHalfCounts() { beatsPart().toggleHalfCounts(); }

bool PracticeScreenState::showHalfCounts() const { return beatsPart().showHalfCounts(); }

bool PracticeScreenState::beatsReady() const { return beatsPart().ready(); }

QCoro::Task<void> PracticeScreenState::editBpm() { return guarded(life(), "BPM", beatsPart().editBpm()); }

QCoro::Task<std::optional<double>> PracticeScreenState::analyzeBeatsFromVideo(bool applyQuietly) {
  // The result goes back to the caller, so the tempo panel can take over the bpm found; none
  // stands for a failure or an early end.
  return beatsPart().analyzeFromVideo(applyQuietly);
}

QCoro::Task<void> PracticeScreenState::importBeatsJson() {
  return guarded(life(), "importing beats", beatsPart().importJson());
}

bool PracticeScreenState::beatCuesEnabled() const { return beatsPart().cuesEnabled(); }

bool PracticeScreenState::beatCueTimerRunning() const { return beatsPart().cueTimerRunning(); }

std::optional<int> PracticeScreenState::liveCount() const { return beatsPart().liveCount(); }

bool PracticeScreenState::liveCountHalf() const { return beatsPart().liveCountHalf(); }

// ---- the part ----

namespace {

constexpr milliseconds kBeatCueInterval = 50ms;
constexpr milliseconds kCountRefresh = 50ms;
constexpr milliseconds kAnalysisFailureNotice = 6s;

QString wholeBpm(double bpm) {
  const std::optional<std::int64_t> rounded = roundToInt64(bpm);
  // A tempo that does not fit an integer is still shown, formatted from the real value.
  return rounded ? QString::number(*rounded) : QString::number(bpm, 'f', 0);
}

}  // namespace

BeatsPart::BeatsPart(PracticeScreenState &screen) : screen_(screen) {
  // Without a messenger beatCues_ stays null and its users test for that; counting and loops work
  // all the same.
  if (!screen_.deps_.messenger) return;
  // The callback may come late, so it carries the life token and checks it before touching this.
  beatCues_ = std::make_unique<BeatCueController>(screen_.deps_.messenger, [this, life = screen_.life()] {
    if (!life.gone()) cuesUnavailable();
  });
}

// Defined here, where BeatCueController is a complete type, as a unique_ptr needs in order to
// delete it.
BeatsPart::~BeatsPart() = default;

bool BeatsPart::ready() const { return screen_.pack_ && beatsReady(screen_.pack_->beats()); }

void BeatsPart::updateLiveCount() {
  const std::optional<LiveCount> count =
      screen_.pack_ && screen_.primary_ ? liveCountAt(screen_.pack_->beats(), screen_.positionMs(), showHalfCounts_)
                                        : std::nullopt;
  // Before count "1", or without usable beats, both the beat and the half flag are cleared, so no
  // old count stays on display.
  liveCount_ = count ? std::optional<int>(count->beat) : std::nullopt;
  liveCountHalf_ = count && count->half;
}

void BeatsPart::tick(PracticeTimers::TimePoint now) {
  // The old values are kept first, because updateLiveCount overwrites the members they are
  // compared with below.
  const std::optional<int> count = liveCount_;
  const bool half = liveCountHalf_;
  updateLiveCount();
  syncCues();
  if (!screen_.pack_) return;
  const PackBeats &beats = screen_.pack_->beats();
  if (beats.count1Ms() && beats.bpm().value_or(0) > 0) {
    // A changed count is announced at once, an unchanged one after 50 ms at the earliest. With a
    // steady count and ticks at 0, 16, 32, 48 and 64 ms, the listeners hear of those at 0 and 64.
    if (count != liveCount_ || half != liveCountHalf_ || !lastCountRefresh_ ||
        now - *lastCountRefresh_ >= kCountRefresh) {
      lastCountRefresh_ = now;
      screen_.bumpCount();
    }
  }
}

void BeatsPart::toggleHalfCounts() {
  if (!screen_.mounted_) return;
  showHalfCounts_ = !showHalfCounts_;
  screen_.rebuild();
  // Recomputed here so that the half flag follows the switch without waiting for the next tick.
  updateLiveCount();
  screen_.bumpCount();
}

// ---------------------------------------------------------------- jumps and eights

QCoro::Task<void> BeatsPart::seekToCount(int beat, bool half) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  if (!ready()) {
    screen_.snackbar(QStringLiteral("先设 BPM 并定好数拍的「1」，再点数拍格跳转"), 4s);
    co_return;
  }
  // The target lies in the eight being played, so tapping a beat already passed jumps backwards.
  const std::optional<std::int64_t> target = countSeekTarget(screen_.pack_->beats(), screen_.positionMs(), beat, half);
  if (!target) co_return;
  auto seeking = screen_.seekReference(milliseconds(*target));
  co_await seeking;
  // The count is refreshed only after the seek has finished, as it is derived from the position.
  if (life.gone()) co_return;
  updateLiveCount();
  screen_.bumpTransport();
}

QCoro::Task<void> BeatsPart::nudgeEightWindow(int delta) {
  const auto life = screen_.life();
  try {
    if (!screen_.mounted_ || screen_.recordingActive() || !ready() || delta == 0) co_return;
    const std::optional<EightWindow> eight = steppedEight(screen_.pack_->beats(), screen_.positionMs(), delta);
    if (!eight) co_return;
    screen_.transportPart().nextSeekGeneration();
    // The loop bounds move before the seek; otherwise the new position would lie outside the eight
    // still being looped.
    if (screen_.eightCountLoop()) {
      screen_.viewModel_->setStart(eight->startMs);
      screen_.viewModel_->setEnd(eight->endMs());
    }
    // A window before 0 (a count "1" below 0 from a file) is seeked to 0.
    auto seeking = screen_.seekReference(milliseconds(std::max<std::int64_t>(eight->startMs, 0)));
    co_await seeking;
    if (life.gone()) co_return;
    // The index starts at 0 at count "1", so index 1 is announced as the second eight.
    const QString number = QString::number(eight->index + 1);
    screen_.flash((screen_.eightCountLoop() ? QStringLiteral("第 ") : QStringLiteral("跳到第 ")) + number +
                  QStringLiteral(" 个 8 拍 · ") + practiceTime(eight->startMs));
    updateLiveCount();
    screen_.bumpTransport();
  } catch (...) {
    if (!life.destroyed()) screen_.reportFailure("stepping an eight", std::current_exception());
  }
}

QCoro::Task<void> BeatsPart::eightCountTap() {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive() || !screen_.pack_) co_return;
  // Without a tempo or a count "1" the tap turns into a setup step: the user picks one of the two
  // to set. If that completes the pair, the tap carries on and starts the loop; if not, a notice
  // names what is missing.
  if (!ready()) {
    if (!screen_.deps_.sheets) co_return;
    auto asking = screen_.deps_.sheets->eightCountSetup();
    const EightCountSetupChoice choice = co_await asking;
    if (life.gone()) co_return;
    if (choice == EightCountSetupChoice::bpm) {
      auto editing = editBpm();
      co_await editing;
    } else if (choice == EightCountSetupChoice::count1) {
      auto setting = setCount1Here();
      co_await setting;
    }
    // Both setup paths suspend and may replace the pack, so life, pack and readiness are examined
    // again.
    if (life.gone() || !screen_.pack_) co_return;
    if (!ready()) {
      screen_.snackbar(QStringLiteral("还差一步：BPM 与数拍的「1」都设好后，再点「8拍循环」"), 4s);
      co_return;
    }
  }
  // The tap is a toggle. Switching off clears the mode only and leaves the position where it is.
  const bool on = !screen_.eightCountLoop();
  if (!on) {
    screen_.viewModel_->setLoop(PracticeLoopMode::eightCount, false);
    screen_.bumpTransport();
    co_return;
  }
  const std::optional<EightWindow> eight = firstEight(screen_.pack_->beats());
  // A count "1" below 0 (from a file) has no loop the player can play.
  if (!eight || eight->startMs < 0) {
    screen_.snackbar(QStringLiteral("数拍的「1」在视频开始之前，请重新定「1」"), 4s);
    co_return;
  }
  const std::int64_t c = eight->startMs;
  const std::int64_t e = eight->endMs();
  // The loop is switched on before the seek to its start, and the active bounds are updated after
  // the seek. The two life checks between these steps stop the sequence if the screen goes away.
  screen_.viewModel_->enableEightCount(c, e);
  screen_.flashFor(QStringLiteral("8拍循环 ") + practiceTime(c) + QStringLiteral(" – ") + practiceTime(e) +
                       QStringLiteral(" · 下方循环条可拖"),
                   4s);
  auto seeking = screen_.primary_->seek(milliseconds(c));
  co_await seeking;
  if (life.gone()) co_return;
  auto bounds = screen_.sectionsPart().updateActiveBounds(false);
  co_await bounds;
  if (life.gone()) co_return;
  screen_.snackbar(QStringLiteral("8 拍窗口已标到时间轴：") + practiceTime(c) + QStringLiteral(" – ") +
                       practiceTime(e) + QStringLiteral("（拖「8拍内」进度条）"),
                   3s);
}

// ---------------------------------------------------------------- count "1" and tempo

QCoro::Task<void> BeatsPart::setCount1Here() {
  if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_) co_return;
  // The player can report a position below 0 or none yet, and count "1" is then put at 0.
  const std::int64_t p = std::max<std::int64_t>(screen_.positionMs(), 0);
  const DancePack changed = screen_.pack_->copyWith({.beats = screen_.pack_->beats().copyWith({.count1Ms = p})});
  auto storing = screen_.storeBeatsChange(changed, QStringLiteral("数拍的「1」未能保存："));
  // On false the action ends without the success notice; the text for a failure was already passed
  // with the change.
  if (!co_await storing) co_return;
  screen_.snackbar(QStringLiteral("已对准数拍的「1」@ ") + practiceTime(p) + QStringLiteral("（8 拍循环从这里起算）"),
                   3s);
}

QCoro::Task<void> BeatsPart::editBpm() {
  const auto life = screen_.life();
  if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_ || !screen_.deps_.sheets) co_return;
  // A copy, because the panel stays open across suspensions in which the screen's pack can be
  // replaced.
  const DancePack opened = *screen_.pack_;
  QPointer<PracticeScreenState> self(&screen_);
  auto asking = screen_.deps_.sheets->bpmPanel(opened.beats().bpm(), [self]() -> QCoro::Task<std::optional<double>> {
    // Only the pointer is used after the first suspension; it lives in the frame.
    QPointer<PracticeScreenState> state = self;
    if (!state) co_return std::nullopt;
    // The quiet form: the analysis shows no progress dialog and no success notice on top of the
    // tempo panel.
    auto analysing = state->analyzeBeatsFromVideo(true);
    co_return co_await analysing;
  });
  const std::optional<double> value = co_await asking;
  // No value means the panel was cancelled, while a negative value, handled below, asks for the
  // tempo to be cleared.
  if (life.gone() || !value) co_return;
  // The analysis started from the panel stores its own result into pack_, so the edit builds on
  // the current pack. Building on the copy from opening time would drop the segments just found.
  const DancePack base = screen_.pack_ ? *screen_.pack_ : opened;
  const PackBeats &old = base.beats();
  PackBeats beats;
  if (*value >= 0) {
    // A tempo with no method, or one already tapped, is marked as tapped. A method of another kind
    // is kept even though the bpm changes.
    const bool tapMethod = !old.method() || *old.method() == QStringLiteral("tap");
    beats = old.copyWith(
        {.bpm = *value, .method = tapMethod ? std::optional<QString>(QStringLiteral("tap")) : old.method()});
  } else {
    // Method goes together with the bpm, since it describes how that number was obtained; no
    // change to count "1" is requested.
    beats = old.copyWith({.clearBpm = true, .clearMethod = true});
  }
  const DancePack changed = base.copyWith({.beats = beats});
  auto storing = screen_.storeBeatsChange(changed, QStringLiteral("BPM 未能保存："));
  if (!co_await storing) co_return;
  screen_.snackbar(*value >= 0 ? QStringLiteral("BPM 已设为 ") + wholeBpm(*value) : QStringLiteral("已清除 BPM"));
}

QCoro::Task<std::optional<double>> BeatsPart::analyzeFromVideo(bool applyQuietly) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_) co_return std::nullopt;
  std::function<void()> closeProgress;
  if (!applyQuietly && screen_.deps_.sheets) {
    closeProgress = screen_.deps_.sheets->showAnalysisProgress();
    // One turn of the event loop so the dialog can appear.
    auto yielding = QCoro::sleepFor(0ms);
    co_await yielding;
    if (life.destroyed()) co_return std::nullopt;
  }
  // The exchange empties the function before calling it, so closing twice is harmless. That can
  // happen when a step after the close on the success path throws and the failure path closes
  // again.
  auto close = [&closeProgress] {
    if (closeProgress) std::exchange(closeProgress, nullptr)();
  };
  // Pausing is best effort, here and for the comparison video: a player that fails to pause does
  // not prevent the analysis.
  try {
    auto pausing = screen_.primary_->pause();
    co_await pausing;
  } catch (...) {
  }
  if (screen_.comparison() && !life.gone()) {
    try {
      auto pausing = screen_.comparison()->pause();
      co_await pausing;
    } catch (...) {
    }
  }
  std::exception_ptr failure;
  try {
    // Thrown inside the try so that a vanished pack takes the same exit as a failed analysis.
    if (life.gone() || !screen_.pack_) throw StateError(QStringLiteral("舞段未就绪"));
    const BeatAnalysisService service;
    auto analysing = service.analyzeVideo(screen_.pack_->activeVideoPath());
    const QVariantMap result = co_await analysing;
    if (life.gone() || !screen_.pack_) co_return std::nullopt;
    // The result map is written out as JSON and parsed again, so it goes through the same
    // converter as an imported beats file.
    const PackBeats found =
        PackBeats::fromBeatsToolJson(parseJson(QJsonDocument(QJsonObject::fromVariantMap(result)).toJson()));
    if (!found.bpm()) throw StateError(QStringLiteral("分析结果缺少 BPM"));
    // Count "1" is left empty on purpose of the notice below: after an analysis ready() stays
    // false until the user sets it, and the eight-count loop asks for it.
    const PackBeats beats(found.bpm(), std::nullopt, found.method(), found.segments());
    const DancePack changed = screen_.pack_->copyWith({.beats = beats});
    screen_.pack_ = changed;
    auto storing = screen_.storePackChange(changed, QString(), true);
    co_await storing;
    if (life.destroyed()) co_return std::nullopt;
    updateLiveCount();
    screen_.bumpTransport();
    if (life.gone()) co_return std::nullopt;
    close();
    screen_.rebuild();
    if (!applyQuietly) {
      screen_.snackbar(QStringLiteral("分析完成：BPM ") + wholeBpm(*found.bpm()) +
                       QStringLiteral(" · 数拍的「1」请在开 8 拍循环时再定"));
    }
    co_return found.bpm();
  } catch (...) {
    failure = std::current_exception();
  }
  // On a destroyed screen nothing more is touched. On one that is only gone the progress dialog is
  // still closed, but the notice is left out.
  if (life.destroyed()) co_return std::nullopt;
  close();
  if (!life.gone())
    screen_.snackbar(QStringLiteral("节拍分析失败：") + screen_.failureMessage(failure), kAnalysisFailureNotice);
  co_return std::nullopt;
}

QCoro::Task<void> BeatsPart::importJson() {
  const auto life = screen_.life();
  if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_ || !screen_.deps_.sheets) co_return;
  auto choosing = screen_.deps_.sheets->chooseBeatsFile();
  const std::optional<QString> path = co_await choosing;
  // A cancelled dialog and an empty path both end the import without a notice.
  if (!path || path->isEmpty() || life.gone() || !screen_.pack_) co_return;
  PackBeats beats;
  try {
    const QString file = *path;
    // The read blocks, so it runs on a worker with its own copy of the path. Its exceptions
    // surface at the await and become the notice in the handler below.
    auto reading = runOnWorker([file] { return readBeatsFile(file); });
    beats = co_await reading;
  } catch (...) {
    if (!life.gone())
      screen_.snackbar(QStringLiteral("导入节拍失败：") + screen_.failureMessage(std::current_exception()));
    co_return;
  }
  // The pack may have been closed during the read, in which case there is nothing to attach the
  // beats to.
  if (life.gone() || !screen_.pack_) co_return;
  const DancePack changed = screen_.pack_->copyWith({.beats = beats});
  // Set before the store is awaited, so ticks that run meanwhile already count with the imported
  // beats.
  screen_.pack_ = changed;
  auto storing = screen_.storePackChange(changed, QStringLiteral("导入节拍失败："));
  const bool stored = co_await storing;
  // The success notice depends on the store's answer, not on the file having been read.
  if (life.gone() || !stored) co_return;
  screen_.rebuild();
  screen_.bumpTransport();
  screen_.snackbar(beatsImportedText(beats));
}

// ---------------------------------------------------------------- beat cues

bool BeatsPart::canSampleCues() const {
  // Cues need a position that advances evenly, so they rest while the player is paused or
  // preparing a loop, and during transport work, a loop return or scrubbing. The ready() at the
  // end is what entitles sampleCues to read the pack's beats.
  return screen_.mounted_ && beatCuesEnabled_ && screen_.primary_ && screen_.primary_->isInitialized() &&
         screen_.primary_->isPlaying() && !screen_.primary_->preparingLoop() && !screen_.transportBusy() &&
         !screen_.loopReturning() && !screen_.scrubPreview() && ready();
}

void BeatsPart::syncCues() {
  // Safe to call on every tick: it acts only when the gate and the presence of a timer disagree.
  const bool gate = canSampleCues();
  if (gate && !beatCueTimer_) {
    beatCueTimer_ = screen_.timers_->start(kBeatCueInterval, [this, life = screen_.life()] {
      if (life.gone() || !beatCueTimer_) return;
      // Periodic: the next one first, then this sample.
      beatCueTimer_.reset();
      syncCues();
    });
    // The first sample is taken at once instead of 50 ms later. Its task is not awaited, which is
    // why sampleCues handles its own exceptions.
    sampleCues();
  } else if (!gate && beatCueTimer_) {
    suspendCues();
  }
}

QCoro::Task<void> BeatsPart::sampleCues() {
  const auto life = screen_.life();
  if (!canSampleCues()) {
    if (beatCueTimer_) suspendCues();
    co_return;
  }
  // One sample at a time: if reading the position takes longer than the 50 ms interval, the
  // samples due meanwhile are skipped.
  if (beatCueSampling_) co_return;
  // Remembered before the suspension. If a pause raises the generation from 3 to 4 while the
  // position is being read, the sample begun at 3 is dropped.
  const int g = beatCueGeneration_;
  beatCueSampling_ = true;
  try {
    auto sampling = screen_.primary_->samplePosition();
    const milliseconds position = co_await sampling;
    if (life.destroyed()) co_return;
    // The generation alone is not enough: playback may have stopped since, with no tick yet to
    // suspend the cues.
    if (beatCueGeneration_ == g && canSampleCues() && beatCues_) {
      const std::optional<LoopRange> range = screen_.activeLoopRange();
      // The loop's end is passed before its start; both are none when no loop is active.
      beatCues_->update(screen_.pack_->beats().bpm(), screen_.pack_->beats().count1Ms(),
                        range ? std::optional<std::int64_t>(range->endMs) : std::nullopt,
                        range ? std::optional<std::int64_t>(range->startMs) : std::nullopt, position.count(),
                        screen_.referenceSpeed());
    }
  } catch (...) {
    // Leaves before any member is written, as the part is gone together with the screen.
    if (life.destroyed()) co_return;
    logFailure("a beat-cue sample", std::current_exception());
    // A failure from an outdated sample is only logged; it says nothing about the cues running
    // now.
    if (screen_.mounted_ && beatCueGeneration_ == g) cuesUnavailable();
  }
  // Reached by outdated and failed samples too, otherwise the flag would block all later ones.
  beatCueSampling_ = false;
}

void BeatsPart::suspendCues() {
  // Raising the generation makes a sample still in flight outdated, so it cannot feed the
  // controller again after the stop.
  ++beatCueGeneration_;
  beatCueTimer_.reset();
  if (beatCues_) beatCues_->stop();
}

void BeatsPart::cuesUnavailable() {
  suspendCues();
  // Closes the gate in canSampleCues; without it the next tick would start the sampling again and
  // repeat the notice.
  beatCuesEnabled_ = false;
  screen_.rebuild();
  screen_.flash(QStringLiteral("拍声暂不可用，视频可继续练习"));
}
