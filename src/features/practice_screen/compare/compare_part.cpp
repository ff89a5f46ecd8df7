/*
 * Runs the right-hand video of side-by-side practice next to the reference player. The screen's
 * operations forward to ComparePart, which reads and changes the screen's pack, session and
 * transport. Choosing a take or a second video updates the pack, then ensureSecondary() prepares a
 * player and installs it as comparison_. From then on softSync() holds it near the time that
 * position() derives from the reference, and applyOffset() shifts that mapping. The screen can
 * close during a suspension, so the coroutines carry a life token to notice it.
 */
#include "features/practice_screen/compare/compare_part.h"

// Side-by-side comparison: the right-hand player, which side is heard, the manual offset,
// the soft synchronisation on every reference tick, take comparisons, the second video and
// the comparison's take calibration.
#include <algorithm>

#include "core/ports/video_picker.h"
#include "features/practice_screen/angles/angles_part.h"
#include "features/practice_screen/compare/follower_timing.h"
#include "features/practice_screen/ghost/ghost_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/transport/transport_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/training/training_part.h"
#include "features/recording/recording_view_model.h"
#include "features/recording/take_repository.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

// Keeps a seek target inside the video: 12 s in a 10 s video gives 10 s. A negative duration
// counts as 0, because std::clamp needs a lower bound that isn't above the upper one.
milliseconds clampTo(milliseconds value, milliseconds duration) { return std::clamp(value, 0ms, std::max(0ms, duration)); }

// A step whose failure is only logged: the step shows its own messages.
template <class Life>
QCoro::Task<void> logged(Life life, const char *where, QCoro::Task<void> step) {
  // The step is taken by value, so this coroutine's frame owns the task until it ends.
  try {
    co_await step;
  } catch (...) {
    if (!life.destroyed()) logFailure(where, std::current_exception());
  }
}

}  // namespace

// ---- the screen's comparison operations ----

QCoro::Task<void> PracticeScreenState::setCompareListen(CompareListen listen) {
  return guarded(life(), "choosing the heard side", comparePart().chooseListen(listen));
}

QCoro::Task<void> PracticeScreenState::applyComparisonOffset(double offsetSec) {
  return logged(life(), "comparison offset", comparePart().applyOffset(offsetSec));
}

QCoro::Task<void> PracticeScreenState::openTakeComparison(PracticeTake take) {
  return logged(life(), "opening a take comparison", comparePart().openTake(std::move(take)));
}

QCoro::Task<void> PracticeScreenState::pickCompareVideo() {
  return logged(life(), "adding a second video", comparePart().pickVideo());
}

QCoro::Task<void> PracticeScreenState::clearCompareVideo() {
  const Life life = this->life();
  try {
    auto clearing = comparePart().clearVideo();
    co_await clearing;
  } catch (...) {
    // The destroyed() test has to come first, since mounted_ and deps_ belong to the screen.
    if (!life.destroyed() && mounted_ && deps_.prompts) {
      deps_.prompts->notify(QStringLiteral("清除失败：") + failureText(std::current_exception()));
    }
  }
}

void PracticeScreenState::toggleComparedTakeMirror() { comparePart().toggleTakeMirror(); }

void PracticeScreenState::schedulePersistTakeCalibration(bool ghost) {
  // The flag chooses whose calibration is saved, the ghost's or the compared take's.
  if (ghost) {
    ghostPart().scheduleCalibrationSave();
  } else {
    comparePart().scheduleCalibrationSave();
  }
}

milliseconds PracticeScreenState::comparisonPosition(milliseconds reference) const {
  return comparePart().position(reference);
}

double PracticeScreenState::comparisonSpeed() const { return comparePart().speed(); }

QString PracticeScreenState::compareSourcePath(const DancePack &pack) const { return comparePart().sourcePath(pack); }

bool PracticeScreenState::compareSameClip() const { return comparePart().sameClip(); }

bool PracticeScreenState::compareVideoOnDisk() const { return comparePart().videoOnDisk(); }

QString PracticeScreenState::compareSourceLabel() const { return comparePart().sourceLabel(); }

VideoPlayerAdapter *PracticeScreenState::comparison() const { return comparePart().comparison(); }

VideoPlayerAdapter *PracticeScreenState::candidateComparison() const { return comparePart().candidateComparison(); }

CompareListen PracticeScreenState::compareListen() const { return comparePart().listen(); }

double PracticeScreenState::compareOffsetSec() const { return comparePart().offsetSec(); }

const std::optional<PracticeTake> &PracticeScreenState::comparedTake() const { return comparePart().comparedTake(); }

bool PracticeScreenState::comparedTakeMirrored() const { return comparePart().comparedTakeMirrored(); }

// ---------------------------------------------------------------- the part

ComparePart::ComparePart(PracticeScreenState &screen)
    : screen_(screen),
      calibration_(screen, comparedTake_,
                   [this] {
                     // The values are copied now, and the returned function applies them to the
                     // stored take later. Changes on the screen in between, such as another take
                     // being adopted, don't slip into this save.
                     const double offset = compareOffsetSec_;
                     const bool selfie = comparedTakeMirrored_;
                     const bool reference = screen_.mirrorView();
                     return [offset, selfie, reference](const PracticeTake &stored) {
                       PracticeTake::Changes changes;
                       changes.manualOffsetSec = offset;
                       changes.selfieMirrored = selfie;
                       changes.referenceMirrored = reference;
                       return stored.copyWith(changes);
                     };
                   }),
      sync_(screen) {}

ComparePart::~ComparePart() = default;

// ---------------------------------------------------------------- mapping

milliseconds ComparePart::position(milliseconds reference) const {
  // The first seek, the offset change and the drift correction all use this mapping, so they agree
  // on where the right side belongs.
  return followerPosition(comparedTake_, compareOffsetSec_, reference);
}

double ComparePart::speed() const { return followerSpeed(screen_.referenceSpeed(), comparedTake_); }

QString ComparePart::sourcePath(const DancePack &pack) const {
  const std::optional<QString> &second = pack.compareVideoPath();
  // A second video that is set but not found on disk falls through to the pack's own video. The
  // flag must be fresh for this, which is why ensureSecondary() calls refreshVideoOnDisk() first.
  if (second && !second->isEmpty() && compareVideoOnDisk_) return *second;
  return pack.videoPath();
}

QString ComparePart::sourceLabel() const {
  // Tested first, because openTake() also stores the take as the pack's compare video and sets
  // compareVideoOnDisk_.
  if (comparedTake_) return QStringLiteral("我的录像（可微调）");
  if (compareVideoOnDisk_) return QStringLiteral("第二路");
  if (compareSameClip_) return QStringLiteral("同片");
  return QStringLiteral("未选择录像");
}

QCoro::Task<void> ComparePart::refreshVideoOnDisk() {
  const auto life = screen_.life();
  const QString path = screen_.pack_ ? screen_.pack_->compareVideoPath().value_or(QString()) : QString();
  auto checking = fileExists(path);
  const bool present = co_await checking;
  if (life.destroyed()) co_return;
  // The pack can change during the check. If the check began for one path and the pack now names
  // another, the answer is dropped.
  const QString now = screen_.pack_ ? screen_.pack_->compareVideoPath().value_or(QString()) : QString();
  if (now == path) compareVideoOnDisk_ = present;
}

std::unique_ptr<VideoPlayerAdapter> ComparePart::makePlayer() const {
  if (screen_.deps_.comparePlayerFactory) return screen_.deps_.comparePlayerFactory();
  return screen_.deps_.playerFactory();
}

// ---------------------------------------------------------------- opening and closing

void ComparePart::restore(const DancePack &pack) {
  // The offset stays within 2 seconds either way: a stored 3.5 becomes 2.0.
  compareOffsetSec_ = std::clamp(pack.compareOffsetSec(), -2.0, 2.0);
  compareListen_ = compareListenFromPack(pack.compareListen(), false);
  if (pack.muted()) compareListen_ = CompareListen::mute;
}

void ComparePart::adoptTake(const PracticeTake &take) {
  // Changes only the state behind position() and speed(); the player itself is switched later by
  // ensureSecondary().
  comparedTake_ = take;
  comparedTakeMirrored_ = take.selfieMirrored();
  compareOffsetSec_ = std::clamp(take.manualOffsetSec(), -2.0, 2.0);
}

void ComparePart::forgetTake() {
  comparedTake_.reset();
  comparedTakeMirrored_ = false;
}

void ComparePart::stop() {
  // Only the opening is cancelled. candidateComparison_ stays owned here, because pickVideo() may
  // still be waiting with a raw pointer to it and releases it afterwards.
  if (candidateComparison_) candidateComparison_->cancelPendingOpen();
  // A calibration still waiting to be saved is flushed here, not dropped.
  calibration_.flush();
}

void ComparePart::releasePlayers() {
  // The move empties comparison_ at once, while the release itself goes on in the background.
  runDetached(releaseDetached(std::move(comparison_)), "releasing the comparison player");
}

// ---------------------------------------------------------------- the right player

QCoro::Task<void> ComparePart::ensureSecondary(bool force, std::unique_ptr<VideoPlayerAdapter> prepared) {
  // Makes comparison_ match the compared take or the pack's video. `prepared` is a player that has
  // already opened that video; the early exits release it, since nobody else owns it by then.
  // `force` replaces the player even if the path is the same.
  const auto life = screen_.life();
  if (!screen_.pack_) {
    if (prepared) runDetached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  auto checking = refreshVideoOnDisk();
  co_await checking;
  if (life.gone()) {
    if (prepared) runDetached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  const std::optional<QString> &second = screen_.pack_->compareVideoPath();
  // With no take, no second video and no same-clip choice there is nothing to show on the right,
  // so the old player goes as well.
  if (!comparedTake_ && (!second || second->isEmpty()) && !compareSameClip_) {
    if (prepared) runDetached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    auto releasing = releaseRightSide();
    co_await releasing;
    co_return;
  }
  // A take's mapping holds for the take's own video only.
  const QString path = comparedTake_ ? comparedTake_->videoPath() : sourcePath(*screen_.pack_);
  // The right player already shows this video, so it is kept and not loaded again.
  if (!force && comparison_ && comparisonPath_ == path) {
    if (prepared) runDetached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  auto disposing = disposeSecondary();
  co_await disposing;
  if (life.gone()) {
    if (prepared) runDetached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  // Remembered because the compared take can change during the awaits below; the failure path
  // compares against it.
  const std::optional<QString> takeId = comparedTake_ ? std::optional<QString>(comparedTake_->id()) : std::nullopt;
  std::unique_ptr<VideoPlayerAdapter> player = std::move(prepared);
  std::exception_ptr failure;
  try {
    // A prepared player skips only the opening; muting, speed and position are still set for it.
    if (!player) {
      player = makePlayer();
      auto opening = player->open(path);
      co_await opening;
    }
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    // Silent from the start, so the new player isn't heard before applyAudio() has decided which
    // side sounds.
    auto muting = player->setMuted(true);
    co_await muting;
    auto speeding = player->setSpeed(speed());
    co_await speeding;
    const milliseconds target = clampTo(position(milliseconds(screen_.positionMs())), player->duration());
    auto seeking = player->seek(target);
    co_await seeking;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
  } catch (...) {
    // Kept for later, because C++ doesn't allow co_await inside a handler and the recovery below
    // has to wait.
    failure = std::current_exception();
  }
  if (failure) {
    runDetached(releaseDetached(std::move(player)), "releasing a comparison player that failed");
    const bool sameTake = takeId && comparedTake_ && comparedTake_->id() == *takeId;
    // Only a compared take that is still the current one is recovered from here. A failure with a
    // second video or the same clip goes to the caller.
    if (life.gone() || !sameTake) std::rethrow_exception(failure);
    // A take that cannot be shown (its file gone, its speed refused) must not keep compare
    // mode shut: the screen says why and offers choosing a take instead.
    logFailure("opening the compared take", failure);
    auto checking = fileExists(path);
    const bool present = co_await checking;
    if (life.gone()) co_return;
    screen_.flash(present ? QStringLiteral("打开对照失败，录像仍保留在历史中")
                          : QStringLiteral("这条录像文件已移动或清理，可从历史删除后重录"));
    auto dropping = dropComparedTake();
    co_await dropping;
    if (life.gone()) co_return;
    // The take has been dropped, so this pass falls back to the pack's video or releases the right
    // side. With no take set, a further failure is thrown on and not retried.
    auto again = ensureSecondary(force);
    co_await again;
    co_return;
  }
  // Installed only once it is opened, muted, at the right speed and in position, so softSync()
  // can't meet a half-prepared player.
  comparison_ = std::move(player);
  comparisonPath_ = path;
  // Not awaited; a small difference in starting time is left to the drift correction.
  if (screen_.playingNow()) runDetached(comparison_->play(), "starting the comparison");
  auto audio = applyAudio();
  co_await audio;
  if (!life.gone()) screen_.rebuild();
}

// The compared take was deleted or cannot be shown: its player, its calibration and the
// pack's pointer to it go, and a sound chosen for the right side comes back to the reference.
QCoro::Task<void> ComparePart::releaseRightSide() {
  const auto life = screen_.life();
  auto disposing = disposeSecondary();
  co_await disposing;
  if (life.gone()) co_return;
  // With the right player gone, keeping this choice would leave nothing to hear.
  if (compareListen_ == CompareListen::right) compareListen_ = CompareListen::left;
  auto muting = screen_.primary_->setMuted(compareListen_ == CompareListen::mute);
  co_await muting;
}

QCoro::Task<void> ComparePart::dropComparedTake() {
  const auto life = screen_.life();
  if (!comparedTake_) co_return;
  // Copied before the reset, because it is needed below to see whether the pack points to this
  // take.
  const QString id = comparedTake_->id();
  comparedTake_.reset();
  comparedTakeMirrored_ = false;
  compareOffsetSec_ = 0;
  // Cancelled, not flushed: the take may have been deleted, so its pending calibration must not be
  // written.
  calibration_.cancel();
  auto releasing = releaseRightSide();
  co_await releasing;
  if (life.gone()) co_return;
  screen_.bumpCompare();
  screen_.rebuild();
  // The pack may already name a different take or video, and that choice is kept.
  if (!screen_.pack_ || screen_.pack_->compareTakeId() != id) co_return;
  compareVideoOnDisk_ = false;
  DancePack::Changes changes;
  changes.clearCompareVideo = true;
  changes.compareOffsetSec = 0.0;
  changes.compareListen = compareListenName(compareListen_);
  changes.muted = compareListen_ == CompareListen::mute;
  QPointer<LocalPackRepository> repository = screen_.packRepository_;
  // The repository's current entry is the base, so changes stored since the screen loaded its copy
  // aren't overwritten. The screen's copy is the fallback.
  const DancePack base = repository ? repository->byId(screen_.packId_).value_or(*screen_.pack_) : *screen_.pack_;
  screen_.pack_ = base.copyWith(changes);
  if (!repository) co_return;
  try {
    auto storing = repository->upsert(*screen_.pack_);
    co_await storing;
  } catch (...) {
    // The screen already works without the take, so a failed save is only logged.
    if (!life.destroyed()) logFailure("forgetting the compared take", std::current_exception());
  }
}

QCoro::Task<void> ComparePart::disposeSecondary() {
  // comparison_ is emptied before the first suspension, so other code finds no player instead of
  // one that is being released.
  std::unique_ptr<VideoPlayerAdapter> old = std::move(comparison_);
  comparisonPath_.reset();
  compareDrift_.end();
  if (!old) co_return;
  // Rebuilt while the old player still exists but comparison_ is already empty, so the view can
  // let go of it before the release.
  if (screen_.mounted_) screen_.rebuild();
  auto releasing = releaseDetached(std::move(old));
  co_await releasing;
}

QCoro::Task<void> ComparePart::applyAudio() {
  const auto life = screen_.life();
  // Outside compare mode the reference keeps its own mute setting.
  if (screen_.session().mode() != PracticeMode::compare) co_return;
  // Left sounds the reference only and right the comparison only. Mute makes both flags false, so
  // both players are muted.
  const bool hearLeft = compareListen_ == CompareListen::left;
  const bool hearRight = compareListen_ == CompareListen::right;
  auto left = screen_.primary_->setMuted(!hearLeft);
  co_await left;
  if (life.destroyed()) co_return;
  if (comparison_) {
    auto right = comparison_->setMuted(!hearRight);
    co_await right;
  }
  if (!life.gone()) screen_.bumpCompare();
}

QCoro::Task<void> ComparePart::chooseListen(CompareListen listen) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Without a right player this choice would mute the reference and leave silence.
  if (listen == CompareListen::right && !comparison_) {
    screen_.flash(QStringLiteral("请先添加自己的录像或第二路视频"));
    co_return;
  }
  if (listen == compareListen_) co_return;
  // Set before applyAudio(), which reads it to decide which player is muted.
  compareListen_ = listen;
  screen_.bumpCompare();
  auto audio = applyAudio();
  co_await audio;
  if (life.gone()) co_return;
  screen_.bumpTransport();
  auto saving = screen_.persistProgress(false);
  co_await saving;
}

// ---------------------------------------------------------------- offset and soft sync

QCoro::Task<void> ComparePart::applyOffset(double offsetSec) {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  // A drag is a burst of these, each superseding the last before it resumes: the first
  // one's "playing" is carried on, as nothing else took over the transport meanwhile.
  const bool wasPlaying = screen_.playingNow() || (offsetResume_ && offsetGeneration_ == screen_.transportPart().playGeneration());
  // wasPlaying had to be read before this new number is drawn. Say a drag's first event takes
  // generation 5 while playing and pauses. The second finds the player paused, but offsetResume_
  // is true and 5 is still current, so it also counts as playing and takes 6. The first then stops
  // at its next current() test, and the second resumes playback.
  const int g = screen_.transportPart().nextPlayGeneration();
  offsetGeneration_ = g;
  offsetResume_ = wasPlaying;
  compareOffsetSec_ = std::clamp(offsetSec, -2.0, 2.0);
  // Keeps softSync() from moving the right player while both sides are being repositioned.
  screen_.transportPart().setBusy(true);
  screen_.bumpCompare();
  // The life test comes first, so the transport isn't asked on behalf of a closed screen.
  auto current = [life, this, g] { return !life.gone() && screen_.transportPart().playGeneration() == g; };
  bool failed = false;
  try {
    auto pausing = screen_.pausePlayers();
    co_await pausing;
    if (current()) {
      // Captured after the pause, so both sides are placed from a position that no longer moves.
      auto capturing = screen_.primary_->capturePausedPosition();
      const milliseconds pos = co_await capturing;
      if (current()) {
        // A shared playback set up with the old offset is ended before either side is placed
        // again.
        auto ending = screen_.primary_->endComparisonPlayback();
        co_await ending;
      }
      if (current()) {
        auto seeking = screen_.primary_->seek(pos);
        co_await seeking;
        if (current() && comparison_) {
          const milliseconds target = position(pos);
          bool shared = false;
          // With the ghost on, shared playback isn't attempted, and the right player is seeked on
          // its own below.
          if (!screen_.ghostOn()) {
            auto preparing = screen_.primary_->prepareComparisonPlayback(comparison_.get(), target);
            shared = co_await preparing;
          }
          // The fallback when shared playback wasn't set up. The target is clamped here, because
          // the offset can push it before the start or past the end.
          if (!shared && current() && comparison_) {
            auto following = comparison_->seek(clampTo(target, comparison_->duration()));
            co_await following;
          }
        }
        if (wasPlaying && current()) {
          auto resuming = screen_.resumePlayers(g);
          co_await resuming;
        }
        // Only the newest change of a burst gets this far, so the steps before it don't schedule a
        // save each.
        if (current()) {
          screen_.schedulePersist();
          calibration_.schedule();
        }
      }
    }
  } catch (...) {
    logFailure("applying the comparison offset", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  // A superseded call must leave the busy flag alone: the newer one set it too and clears it at
  // its own end.
  if (!current()) co_return;
  offsetResume_ = false;
  if (failed) screen_.flash(QStringLiteral("偏移调整未完成，请重试"));
  screen_.transportPart().setBusy(false);
  screen_.bumpCompare();
  screen_.bumpTransport();
}

void ComparePart::softSync() {
  // During a transport change or a loop return other code places the players, and a correction
  // would work against it.
  if (screen_.transportBusy() || screen_.loopReturning() || screen_.session().mode() != PracticeMode::compare) return;
  if (!comparison_ || !comparison_->isInitialized()) return;
  const milliseconds reference = screen_.primary_->position();
  const milliseconds target = position(reference);
  // The right video has no picture for this moment, for instance at a target of -300 ms. It is
  // paused and waits until the target is back in range.
  if (target < 0ms || target > comparison_->duration()) {
    if (comparison_->isPlaying()) runDetached(comparison_->pause(), "pausing the comparison out of range");
    return;
  }
  const bool referencePlaying = screen_.primary_->isPlaying();
  if (referencePlaying && !comparison_->isPlaying()) {
    runDetached(comparison_->play(), "starting the comparison");
  } else if (!referencePlaying && comparison_->isPlaying()) {
    runDetached(comparison_->pause(), "pausing the comparison");
  }
  // Drift is corrected only while the reference plays and no earlier correction is still seeking.
  if (!referencePlaying || compareDrift_.seeking()) return;
  const PracticeTimers::TimePoint now = screen_.timers_->now();
  if (!compareDrift_.mayCorrect(true, now)) return;
  // The follower is looked up through a function and not captured, so a player replaced during the
  // correction isn't used through an old pointer.
  sync_.correctDrift(compareDrift_,
                     FollowerSync::Follower{[this] { return comparison_.get(); },
                                            [this](milliseconds r) { return position(r); }},
                     true, now, "comparison drift correction");
}

// ---------------------------------------------------------------- take comparison

QCoro::Task<void> ComparePart::openTake(PracticeTake take) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Ended before the first suspension, so neither a preparation nor a training run goes on while
  // the take is opened.
  screen_.cancelPreparation();
  screen_.trainingPart().cancel();
  auto referenceChecking = fileExists(take.referencePath());
  bool referencePresent = co_await referenceChecking;
  if (life.gone()) co_return;
  if (!referencePresent) {
    // The video the take was recorded against is gone (the pack's video was relocated or
    // restored elsewhere): it compares against the pack's video as it is now.
    const std::optional<DancePack> current =
        screen_.packRepository_ ? screen_.packRepository_->byId(screen_.packId_) : screen_.pack_;
    const QString packVideo = current ? current->videoPath() : QString();
    // If the pack names the same path, it has just been found missing, and a second check would
    // tell nothing new.
    if (!packVideo.isEmpty() && packVideo != take.referencePath()) {
      auto packVideoChecking = fileExists(packVideo);
      referencePresent = co_await packVideoChecking;
      if (life.gone()) co_return;
      // Changes the local copy that is adopted below; the stored take isn't rewritten here.
      if (referencePresent) take = take.copyWith({.referencePath = packVideo});
    }
  }
  if (!referencePresent) {
    // Even a successful relocation ends this call, so the take has to be opened again afterwards.
    auto relocating = screen_.relocateMissingPackVideo(QStringLiteral("示范视频找不到了，请重新选择文件（免费本地练习，不上传）。"));
    const bool relocated = co_await relocating;
    if (life.gone()) co_return;
    if (!relocated) screen_.flash(QStringLiteral("示范视频已移动，请先重新定位"));
    co_return;
  }
  // Checked before the players are paused, so a missing recording doesn't disturb the running
  // practice.
  auto takeChecking = fileExists(take.videoPath());
  const bool takePresent = co_await takeChecking;
  if (life.gone()) co_return;
  if (!takePresent) {
    screen_.flash(QStringLiteral("这条录像文件已移动或清理，可从历史删除后重录"));
    co_return;
  }

  // What the reference held, so that a failure leaves it working.
  const std::optional<QString> previousPath = screen_.primaryPath_;
  const milliseconds previousPosition(screen_.positionMs());
  const double previousSpeed = screen_.referenceSpeed();
  const bool previousMuted = screen_.primary_->muted();
  const bool previousPlaying = screen_.playingNow();
  bool reopened = false;
  // Marks this call as the owner of the transport; the failure path restores the reference only if
  // the number is still current.
  const int g = screen_.transportPart().nextPlayGeneration();
  std::exception_ptr failure;
  try {
    auto pausing = screen_.pausePlayers();
    co_await pausing;
    if (life.gone()) co_return;
    if (screen_.primaryPath_ != take.referencePath()) {
      // Set before the opening, because even a failed open may have cost the player its former
      // video. primaryPath_ changes only after success.
      reopened = true;
      auto opening = screen_.primary_->open(take.referencePath());
      co_await opening;
      if (life.gone()) co_return;
      screen_.primaryPath_ = take.referencePath();
    }
    // Adopted before the right player is made, since ensureSecondary() takes its path, speed and
    // position from the take.
    adoptTake(take);
    // Loop bounds, mirroring, speed and position return to the values of the recording, so that
    // both sides show the same passage.
    screen_.viewModel_->restore(screen_.withBounds(take.referenceStartMs(), take.referenceEndMs()));
    screen_.viewModel_->setMirror(take.referenceMirrored());
    screen_.setMirrorView(take.referenceMirrored());
    auto speeding = screen_.primary_->setSpeed(take.referenceSpeed());
    co_await speeding;
    auto seeking = screen_.primary_->seek(milliseconds(take.referenceStartMs()));
    co_await seeking;
    if (life.gone()) co_return;

    const DancePack base = screen_.packRepository_
                               ? screen_.packRepository_->byId(screen_.packId_).value_or(*screen_.pack_)
                               : *screen_.pack_;
    DancePack::Changes changes;
    changes.compareVideoPath = take.videoPath();
    // The id lets dropComparedTake() recognise later that the pack's compare video is this take.
    changes.compareTakeId = take.id();
    changes.compareOffsetSec = compareOffsetSec_;
    screen_.pack_ = base.copyWith(changes);
    compareVideoOnDisk_ = true;
    if (screen_.packRepository_) {
      auto storing = screen_.packRepository_->upsert(*screen_.pack_);
      co_await storing;
      if (life.gone()) co_return;
    }
    // The old right player goes before the mode switch, so it isn't shown with the new take's
    // mapping.
    auto disposing = disposeSecondary();
    co_await disposing;
    if (life.gone()) co_return;
    auto switching = screen_.transportPart().setMode(PracticeMode::compare);
    co_await switching;
    if (life.gone()) co_return;
    // Opens the player here if the mode is compare but the switch left none in place, and skips
    // this if the mode didn't change to compare.
    if (screen_.session().mode() == PracticeMode::compare && !comparison_) {
      auto ensuring = ensureSecondary();
      co_await ensuring;
    }
    if (!life.gone()) {
      screen_.bumpCompare();
      screen_.bumpTransport();
      screen_.rebuild();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || life.gone()) co_return;
  logFailure("opening a take comparison", failure);
  comparedTake_.reset();
  // The reference is reopened only if this call changed its video and still owns the transport; a
  // newer generation means something else controls it now.
  if (reopened && previousPath && screen_.transportPart().playGeneration() == g) {
    try {
      auto restoring = screen_.anglesPart().reopenReference(*previousPath, previousPosition, previousSpeed,
                                                            previousMuted, previousPlaying);
      co_await restoring;
    } catch (...) {
      logFailure("reopening the reference after a failed take comparison", std::current_exception());
    }
    if (life.gone()) co_return;
  }
  screen_.flash(QStringLiteral("打开对照失败，录像仍保留在历史中"));
  screen_.rebuild();
}

// ---------------------------------------------------------------- second video and same clip

QCoro::Task<void> ComparePart::pickVideo() {
  const auto life = screen_.life();
  // candidateComparison_ also marks that a video is being added, so a second request during that
  // time does nothing.
  if (!screen_.mounted_ || candidateComparison_ || !screen_.pack_ || !screen_.packRepository_ || !screen_.deps_.picker) {
    co_return;
  }
  // This copy keeps the picker alive during the await, even if the screen goes away.
  std::shared_ptr<VideoPicker> picker = screen_.deps_.picker;
  auto picking = picker->pickPracticeVideo(std::nullopt);
  const std::optional<QString> picked = co_await picking;
  if (life.gone() || !picked) co_return;
  if (picked->isEmpty()) {
    if (screen_.deps_.prompts) screen_.deps_.prompts->notify(QStringLiteral("无法读取所选视频路径"));
    co_return;
  }
  // Tested again because two requests can both be waiting in the picker; the first to return
  // creates the candidate.
  if (candidateComparison_) co_return;
  candidateComparison_ = makePlayer();
  screen_.rebuild();
  screen_.bumpCompare();
  // A plain pointer for the lambda; the member remains the owner until the attaching is over.
  VideoPlayerAdapter *candidate = candidateComparison_.get();
  // Handed to attachCompareVideo() and given the copied file. Opening it in the candidate means
  // that ensureSecondary() later needs no second opening.
  auto prepare = [life, candidate](QString copied) -> QCoro::Task<void> {
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    auto opening = candidate->open(copied);
    co_await opening;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
  };
  bool failed = false;
  try {
    auto attaching = screen_.packRepository_->attachCompareVideo(screen_.packId_, *picked, prepare);
    DancePack stored = co_await attaching;
    if (life.destroyed()) co_return;
    if (!life.gone()) {
      screen_.pack_ = stored;
      compareVideoOnDisk_ = true;
      // The old take's offset and mirroring were measured for its own recording and mean nothing
      // for the new video.
      comparedTake_.reset();
      comparedTakeMirrored_ = false;
      compareOffsetSec_ = 0;
      screen_.rebuild();
      if (screen_.session().mode() == PracticeMode::compare) {
        // Forced, so the opened candidate is installed even if the path is unchanged. The move
        // empties the member, so the release further down skips it.
        auto ensuring = ensureSecondary(true, std::move(candidateComparison_));
        co_await ensuring;
        if (life.destroyed()) co_return;
      }
      if (!life.gone() && screen_.deps_.prompts) screen_.deps_.prompts->notify(QStringLiteral("已添加第二路视频，保存在本机"));
    }
  } catch (...) {
    logFailure("attaching a second video", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed && !life.gone() && screen_.deps_.prompts) {
    screen_.deps_.prompts->notify(QStringLiteral(
        "无法添加这段对比视频。请检查下载是否完整，或选择同一段视频的兼容版本（MP4，H.264 视频和 AAC 音频）。"));
  }
  // Reached with a candidate left after a failure or outside compare mode; the next
  // ensureSecondary() then opens the stored video itself.
  if (candidateComparison_) runDetached(releaseDetached(std::move(candidateComparison_)), "releasing the candidate");
  if (!life.gone()) {
    screen_.rebuild();
    screen_.bumpCompare();
  }
}

QCoro::Task<void> ComparePart::clearVideo() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Set before the pack is tested. It makes ensureSecondary() use the pack's own video on the
  // right instead of releasing that side.
  compareSameClip_ = true;
  if (!screen_.pack_ || !screen_.packRepository_) co_return;
  auto clearing = screen_.packRepository_->clearCompareVideo(screen_.packId_);
  DancePack stored = co_await clearing;
  if (life.gone()) co_return;
  screen_.pack_ = stored;
  compareVideoOnDisk_ = false;
  comparedTake_.reset();
  comparedTakeMirrored_ = false;
  compareOffsetSec_ = 0;
  screen_.rebuild();
  if (screen_.session().mode() == PracticeMode::compare) {
    // The state above is already cleared, so this reopens the right side with the pack's video and
    // no offset.
    auto ensuring = ensureSecondary(true);
    co_await ensuring;
    if (life.gone()) co_return;
  }
  screen_.bumpCompare();
  if (screen_.deps_.prompts) screen_.deps_.prompts->notify(QStringLiteral("已改回同片双轨对比"));
}

void ComparePart::toggleTakeMirror() {
  // Mirroring belongs to a compared take; a second video or the same clip has no such setting
  // here.
  if (!screen_.mounted_ || !comparedTake_) return;
  comparedTakeMirrored_ = !comparedTakeMirrored_;
  screen_.rebuild();
  screen_.bumpCompare();
  // Mirroring is stored with the take's calibration, and as it doesn't affect the timing, no seek
  // is needed.
  calibration_.schedule();
}
