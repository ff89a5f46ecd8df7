// The practice screen's live count, eight-count loop, count "1", tempo and beat cues.
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCoroTimer>

#include "core/json/json.h"
#include "core/rounding.h"
#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/beats/beat_grid.h"
#include "features/practice_screen/beats/beats_file.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_text.h"
#include "infrastructure/media/beat_cue_controller.h"
#include "infrastructure/storage/run_on_worker.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;

namespace {

// The wait before the next position sample while beat cues run; syncBeatCues() starts a new timer
// for each round.
constexpr milliseconds kBeatCueInterval = 50ms;
constexpr milliseconds kAnalysisFailureNotice = 6s;

void logBeatsFailure(const char *where, const std::exception_ptr &failure) {
  qWarning().noquote() << "practice screen:" << where << "failed:" << PracticeScreenState::failureDetail(failure);
}

// 128.4 becomes "128". The fixed format without decimals serves values for which roundToInt64()
// gives nothing.
QString wholeBpm(double bpm) {
  const std::optional<std::int64_t> rounded = roundToInt64(bpm);
  return rounded ? QString::number(*rounded) : QString::number(bpm, 'f', 0);
}

}  // namespace

// The `::` picks the free function, because this member has the same name. A true result also
// proves that pack_ is set, so callers read pack_ after it without another test.
bool PracticeScreenState::beatsReady() const { return pack_ && ::beatsReady(pack_->beats()); }

// Works from the beats, the player position and the half-count setting, so it has to run again
// after one of them changes. Both fields are written together: without a count, liveCountHalf_ is
// false too.
void PracticeScreenState::updateLiveCount() {
  const std::optional<LiveCount> count =
      pack_ && primary_ ? liveCountAt(pack_->beats(), positionMs(), showHalfCounts_) : std::nullopt;
  liveCount_ = count ? std::optional<int>(count->beat) : std::nullopt;
  liveCountHalf_ = count && count->half;
}

void PracticeScreenState::toggleHalfCounts() {
  if (!mounted_) return;
  // Flipped before updateLiveCount(), which hands the new setting to liveCountAt().
  showHalfCounts_ = !showHalfCounts_;
  rebuild();
  updateLiveCount();
  bumpCount();
}

// ---------------------------------------------------------------- jumps and eights

QCoro::Task<void> PracticeScreenState::seekToCount(int beat, bool half) {
  const Life life = this->life();
  return guarded(life, "jumping to a count", seekToCountImpl(beat, half));
}

QCoro::Task<void> PracticeScreenState::seekToCountImpl(int beat, bool half) {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  if (!beatsReady()) {
    snackbar(QStringLiteral("先设 BPM 并定好数拍的「1」，再点数拍格跳转"), 4s);
    co_return;
  }
  // The current position goes in along with the count, so the same cell can lead to different
  // times in different eights. No target means no jump.
  const std::optional<std::int64_t> target = countSeekTarget(pack_->beats(), positionMs(), beat, half);
  if (!target) co_return;
  auto seeking = seekReference(milliseconds(*target));
  co_await seeking;
  // The screen may have closed while the seek was pending, and then its members are left alone.
  if (life.gone()) co_return;
  updateLiveCount();
  bumpTransport();
}

QCoro::Task<void> PracticeScreenState::nudgeEightWindow(int delta) {
  const Life life = this->life();
  try {
    if (!mounted_ || recordingActive() || !beatsReady() || delta == 0) co_return;
    const std::optional<EightWindow> eight = steppedEight(pack_->beats(), positionMs(), delta);
    if (!eight) co_return;
    ++seekGeneration_;
    // With the loop on, its bounds move before the seek, so the position lands in a window that is
    // already set. With the loop off only the position changes.
    if (eightCountLoop()) {
      viewModel_->setStart(eight->startMs);
      viewModel_->setEnd(eight->endMs());
    }
    // A window before 0 (a count "1" below 0 from a file) is seeked to 0.
    auto seeking = seekReference(milliseconds(std::max<std::int64_t>(eight->startMs, 0)));
    co_await seeking;
    if (life.gone()) co_return;
    // The index counts from 0 and the text from 1: index 2 is announced as the 3rd eight.
    const QString number = QString::number(eight->index + 1);
    flash((eightCountLoop() ? QStringLiteral("第 ") : QStringLiteral("跳到第 ")) + number + QStringLiteral(" 个 8 拍 · ") +
          practiceTime(eight->startMs));
    updateLiveCount();
    bumpTransport();
  } catch (...) {
    // reportFailure() is a member, so it must not be called once the screen object is destroyed.
    if (!life.destroyed()) reportFailure("stepping an eight", std::current_exception());
  }
}

QCoro::Task<void> PracticeScreenState::onEightCountTap() {
  const Life life = this->life();
  return guarded(life, "the eight-count loop", onEightCountTapImpl());
}

// A tap turns a running loop off. Otherwise it first has missing beats data filled in, then sets
// the loop to the first eight and seeks to its start.
QCoro::Task<void> PracticeScreenState::onEightCountTapImpl() {
  const Life life = this->life();
  if (!mounted_ || recordingActive() || !pack_) co_return;
  if (!beatsReady()) {
    if (!deps_.sheets) co_return;
    auto asking = deps_.sheets->eightCountSetup();
    const EightCountSetupChoice choice = co_await asking;
    if (life.gone()) co_return;
    if (choice == EightCountSetupChoice::bpm) {
      // The Impl bodies are awaited here, not the public entries, so a failure in them also ends
      // this tap and reaches the guarded() call around it.
      auto editing = editBpmImpl();
      co_await editing;
    } else if (choice == EightCountSetupChoice::count1) {
      auto setting = setCount1HereImpl();
      co_await setting;
    }
    if (life.gone() || !pack_) co_return;
    // Each choice fills in one value, and its dialog can end without a saved result, so readiness
    // is tested anew. If BPM and count "1" were both missing, setting the BPM alone stops here
    // with a message.
    if (!beatsReady()) {
      snackbar(QStringLiteral("还差一步：BPM 与数拍的「1」都设好后，再点「8拍循环」"), 4s);
      co_return;
    }
  }
  const bool on = !eightCountLoop();
  if (!on) {
    viewModel_->setLoop(PracticeLoopMode::eightCount, false);
    bumpTransport();
    co_return;
  }
  // The loop starts at the first eight, wherever playback stands; nudgeEightWindow() moves it on
  // from there.
  const std::optional<EightWindow> eight = firstEight(pack_->beats());
  // A count "1" below 0 (from a file) has no loop the player can play.
  if (!eight || eight->startMs < 0) {
    snackbar(QStringLiteral("数拍的「1」在视频开始之前，请重新定「1」"), 4s);
    co_return;
  }
  const std::int64_t c = eight->startMs;
  const std::int64_t e = eight->endMs();
  // The loop is enabled before the seek, and c and e are copies, so later changes to the pack
  // during the awaits don't alter the messages.
  viewModel_->enableEightCount(c, e);
  flashFor(QStringLiteral("8拍循环 ") + practiceTime(c) + QStringLiteral(" – ") + practiceTime(e) +
               QStringLiteral(" · 下方循环条可拖"),
           4s);
  auto seeking = primary_->seek(milliseconds(c));
  co_await seeking;
  if (life.gone()) co_return;
  auto bounds = updateActiveSlotBoundsImpl(false);
  co_await bounds;
  if (life.gone()) co_return;
  snackbar(QStringLiteral("8 拍窗口已标到时间轴：") + practiceTime(c) + QStringLiteral(" – ") + practiceTime(e) +
               QStringLiteral("（拖「8拍内」进度条）"),
           3s);
}

// ---------------------------------------------------------------- count "1" and tempo

QCoro::Task<void> PracticeScreenState::setCount1Here() {
  const Life life = this->life();
  return guarded(life, "count 1", setCount1HereImpl());
}

QCoro::Task<void> PracticeScreenState::setCount1HereImpl() {
  if (!mounted_ || !pack_ || !packRepository_) co_return;
  // A position below 0 is stored as 0, so a count "1" set from here is never negative.
  const std::int64_t p = std::max<std::int64_t>(positionMs(), 0);
  const DancePack changed = pack_->copyWith({.beats = pack_->beats().copyWith({.count1Ms = p})});
  auto storing = storeBeatsChange(changed, QStringLiteral("数拍的「1」未能保存："));
  // storeBeatsChange() gives false for a closed screen as well as for a failed save, so this one
  // test covers both before the snackbar is used.
  if (!co_await storing) co_return;
  snackbar(QStringLiteral("已对准数拍的「1」@ ") + practiceTime(p) + QStringLiteral("（8 拍循环从这里起算）"), 3s);
}

// Shared by the count "1" and BPM edits. True means that the change was stored and the screen is
// still open.
QCoro::Task<bool> PracticeScreenState::storeBeatsChange(DancePack changed, QString failurePrefix) {
  const Life life = this->life();
  // Copied into pack_ first, because `changed` is moved away on the next step. The screen thus
  // works with the new beats while the save is pending.
  pack_ = changed;
  auto storing = storePackChange(std::move(changed), std::move(failurePrefix));
  const bool stored = co_await storing;
  if (life.gone()) co_return false;
  // The count and transport are refreshed after a failed save too, from whatever pack_ then holds;
  // only the full rebuild needs a stored change.
  updateLiveCount();
  bumpTransport();
  bumpCount();
  if (stored) rebuild();
  co_return stored;
}

QCoro::Task<void> PracticeScreenState::editBpm() {
  const Life life = this->life();
  return guarded(life, "BPM", editBpmImpl());
}

QCoro::Task<void> PracticeScreenState::editBpmImpl() {
  const Life life = this->life();
  if (!mounted_ || !pack_ || !packRepository_ || !deps_.sheets) co_return;
  // A copy, because pack_ can be replaced or reset while the panel is open.
  const DancePack opened = *pack_;
  QPointer<PracticeScreenState> self(this);
  auto asking = deps_.sheets->bpmPanel(opened.beats().bpm(), [self]() -> QCoro::Task<std::optional<double>> {
    // Only the pointer is used after the first suspension; it lives in the frame.
    QPointer<PracticeScreenState> state = self;
    // The panel can call back after the screen is gone; the pointer is then null and the analysis
    // yields no tempo.
    if (!state) co_return std::nullopt;
    // The quiet form shows neither the progress dialog nor the success message, as the BPM panel
    // is already in front.
    auto analysing = state->analyzeBeatsFromVideo(true);
    co_return co_await analysing;
  });
  const std::optional<double> value = co_await asking;
  if (life.gone() || !value) co_return;
  // An analysis started from the panel replaces pack_, so the edit builds on the pack as it is
  // now. The copy from before the panel is only the fallback.
  const DancePack base = pack_ ? *pack_ : opened;
  const PackBeats &old = base.beats();
  PackBeats beats;
  // The panel's answer has three meanings: none leaves everything as it was, a negative number
  // clears the BPM, and any other number sets it.
  if (*value >= 0) {
    // A missing method or "tap" is stored as "tap"; a different method name survives a manual
    // change of the number.
    const bool tapMethod = !old.method() || *old.method() == QStringLiteral("tap");
    beats = old.copyWith({.bpm = *value, .method = tapMethod ? std::optional<QString>(QStringLiteral("tap")) : old.method()});
  } else {
    beats = old.copyWith({.clearBpm = true, .clearMethod = true});
  }
  const DancePack changed = base.copyWith({.beats = beats});
  auto storing = storeBeatsChange(changed, QStringLiteral("BPM 未能保存："));
  if (!co_await storing) co_return;
  snackbar(*value >= 0 ? QStringLiteral("BPM 已设为 ") + wholeBpm(*value) : QStringLiteral("已清除 BPM"));
}

// Pauses the players, analyses the active video, stores the beats and returns the BPM. Failures
// are shown here and come back as none, so callers need no handler for them.
QCoro::Task<std::optional<double>> PracticeScreenState::analyzeBeatsFromVideo(bool applyQuietly) {
  const Life life = this->life();
  if (!mounted_ || !pack_ || !packRepository_) co_return std::nullopt;
  std::function<void()> closeProgress;
  if (!applyQuietly && deps_.sheets) {
    closeProgress = deps_.sheets->showAnalysisProgress();
    // One turn of the event loop so the dialog can appear.
    auto yielding = QCoro::sleepFor(0ms);
    co_await yielding;
    if (life.destroyed()) co_return std::nullopt;
  }
  auto close = [&closeProgress] {
    // The exchange empties closeProgress before calling it, so a second close() does nothing. That
    // happens when a step after the first close() throws and the failure path closes again.
    if (closeProgress) std::exchange(closeProgress, nullptr)();
  };
  try {
    // A failed pause is ignored: the analysis works on the video's path and doesn't need the
    // player.
    auto pausing = primary_->pause();
    co_await pausing;
  } catch (...) {
  }
  if (comparison_ && !life.gone()) {
    try {
      auto pausing = comparison_->pause();
      co_await pausing;
    } catch (...) {
    }
  }
  std::exception_ptr failure;
  try {
    if (life.gone() || !pack_) throw StateError(QStringLiteral("舞段未就绪"));
    const BeatAnalysisService service;
    auto analysing = service.analyzeVideo(pack_->activeVideoPath());
    const QVariantMap result = co_await analysing;
    if (life.gone() || !pack_) co_return std::nullopt;
    // The result map is written out as JSON text and parsed again to get the form that
    // fromBeatsToolJson() accepts.
    const PackBeats found =
        PackBeats::fromBeatsToolJson(parseJson(QJsonDocument(QJsonObject::fromVariantMap(result)).toJson()));
    // Thrown before pack_ is touched, so a result without a BPM leaves the old beats in place.
    if (!found.bpm()) throw StateError(QStringLiteral("分析结果缺少 BPM"));
    // Count "1" is left empty even if the pack had one, so the eight-count loop asks for it again
    // after an analysis.
    const PackBeats beats(found.bpm(), std::nullopt, found.method(), found.segments());
    const DancePack changed = pack_->copyWith({.beats = beats});
    pack_ = changed;
    auto storing = storePackChange(changed, QString(), true);
    co_await storing;
    if (life.destroyed()) co_return std::nullopt;
    updateLiveCount();
    bumpTransport();
    if (life.gone()) co_return std::nullopt;
    close();
    rebuild();
    if (!applyQuietly) {
      snackbar(QStringLiteral("分析完成：BPM ") + wholeBpm(*found.bpm()) +
               QStringLiteral(" · 数拍的「1」请在开 8 拍循环时再定"));
    }
    // The caller gets the unrounded tempo; only the message shows whole BPM.
    co_return found.bpm();
  } catch (...) {
    failure = std::current_exception();
  }
  if (life.destroyed()) co_return std::nullopt;
  close();
  if (!life.gone()) snackbar(QStringLiteral("节拍分析失败：") + failureMessage(failure), kAnalysisFailureNotice);
  co_return std::nullopt;
}

QCoro::Task<void> PracticeScreenState::importBeatsJson() {
  const Life life = this->life();
  return guarded(life, "importing beats", importBeatsJsonImpl());
}

QCoro::Task<void> PracticeScreenState::importBeatsJsonImpl() {
  const Life life = this->life();
  if (!mounted_ || !pack_ || !packRepository_ || !deps_.sheets) co_return;
  auto choosing = deps_.sheets->chooseBeatsFile();
  const std::optional<QString> path = co_await choosing;
  if (!path || path->isEmpty() || life.gone() || !pack_) co_return;
  PackBeats beats;
  try {
    const QString file = *path;
    // The file is read on a worker to keep the interface responsive, and the lambda owns its copy
    // of the path.
    auto reading = runOnWorker([file] { return readBeatsFile(file); });
    beats = co_await reading;
  } catch (...) {
    // A file that can't be read is reported here, with the pack still unchanged.
    if (!life.gone()) snackbar(QStringLiteral("导入节拍失败：") + failureMessage(std::current_exception()));
    co_return;
  }
  if (life.gone() || !pack_) co_return;
  // An import replaces the beats as a whole, unlike editBpmImpl(), which keeps the other values.
  const DancePack changed = pack_->copyWith({.beats = beats});
  pack_ = changed;
  auto storing = storePackChange(changed, QStringLiteral("导入节拍失败："));
  const bool stored = co_await storing;
  if (life.gone() || !stored) co_return;
  rebuild();
  bumpTransport();
  snackbar(beatsImportedText(beats));
}

// ---------------------------------------------------------------- beat cues

bool PracticeScreenState::canSampleBeatCues() const {
  // Sampling needs steady playback: while a loop is prepared, the transport is busy or a scrub is
  // shown, the position may jump. The last test ensures that sampleBeatCues() can read pack_.
  return mounted_ && beatCuesEnabled_ && primary_ && primary_->isInitialized() && primary_->isPlaying() &&
         !primary_->preparingLoop() && !transportBusy_ && !loopReturning_ && !scrubPreview_ && beatsReady();
}

// Brings the timer in line with the gate. Calling it again without a change does nothing, so it
// can follow any step that may affect playback.
void PracticeScreenState::syncBeatCues() {
  const bool gate = canSampleBeatCues();
  if (gate && !beatCueTimer_) {
    beatCueTimer_ = timers_->start(kBeatCueInterval, [this, life = this->life()] {
      if (life.gone() || !beatCueTimer_) return;
      // Periodic: the next one first, then this sample.
      beatCueTimer_.reset();
      // The timer was just reset, so with the gate open this takes the starting branch and arms
      // the next round.
      syncBeatCues();
    });
    // Not awaited: the coroutine handles its own failures, and beatCueSampling_ drops a sample
    // that would overlap one still waiting.
    sampleBeatCues();
  } else if (!gate && beatCueTimer_) {
    suspendBeatCues();
  }
}

QCoro::Task<void> PracticeScreenState::sampleBeatCues() {
  const Life life = this->life();
  if (!canSampleBeatCues()) {
    if (beatCueTimer_) suspendBeatCues();
    co_return;
  }
  if (beatCueSampling_) co_return;
  // suspendBeatCues() raises the generation, so a position that arrives after a suspension no
  // longer matches and is dropped.
  const int g = beatCueGeneration_;
  beatCueSampling_ = true;
  try {
    auto sampling = primary_->samplePosition();
    const milliseconds position = co_await sampling;
    if (life.destroyed()) co_return;
    // Playback can stop or the beats can change during the await, hence the second look at the
    // gate.
    if (beatCueGeneration_ == g && canSampleBeatCues() && beatCues_) {
      const std::optional<LoopRange> range = activeLoopRange();
      // The loop end is passed before the loop start; both are none when no loop is active.
      beatCues_->update(pack_->beats().bpm(), pack_->beats().count1Ms(),
                        range ? std::optional<std::int64_t>(range->endMs) : std::nullopt,
                        range ? std::optional<std::int64_t>(range->startMs) : std::nullopt, position.count(),
                        referenceSpeed());
    }
  } catch (...) {
    if (life.destroyed()) co_return;
    logBeatsFailure("a beat-cue sample", std::current_exception());
    // A failure from an already suspended round doesn't switch the cues off. For a current one,
    // clearing beatCuesEnabled_ closes the gate, so the timer isn't started again.
    if (mounted_ && beatCueGeneration_ == g) {
      suspendBeatCues();
      beatCuesEnabled_ = false;
      rebuild();
      flash(QStringLiteral("拍声暂不可用，视频可继续练习"));
    }
  }
  // Reached after success and after a handled failure; if it stayed set, later samples would be
  // skipped.
  beatCueSampling_ = false;
}

void PracticeScreenState::suspendBeatCues() {
  ++beatCueGeneration_;
  beatCueTimer_.reset();
  if (beatCues_) beatCues_->stop();
}
