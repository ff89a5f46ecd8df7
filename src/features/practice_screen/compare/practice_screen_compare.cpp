// Side-by-side comparison: the right-hand player, which side is heard, the manual offset,
// the soft synchronisation on every reference tick, take comparisons, the second video and
// the take calibration saves (the ghost's included: both write the same take records).
#include <algorithm>
#include <cstdlib>

#include "core/ports/video_picker.h"
#include "features/practice_screen/angles/angles_part.h"
#include "features/practice_screen/compare/follower_timing.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/training/training_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/recording/recording_view_model.h"
#include "features/recording/take_repository.h"
#include "features/practice_screen/transport/transport_part.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

// How long a calibration change waits before it is saved, so that a burst of changes need not
// write the take record each time.
constexpr milliseconds kCalibrationDelay = 400ms;

// Takes with this id prefix are kept out of calibration saves; see persistTakeCalibrationNow().
bool isPlaceholderTake(const PracticeTake &take) { return take.id().startsWith(QStringLiteral("ghost_ephemeral_")); }

// The inner max keeps the upper bound at 0 or above, because std::clamp is undefined when the
// bounds are reversed. With a duration of 4000 ms, 5000 becomes 4000 and -200 becomes 0; a
// negative duration gives 0.
milliseconds clampTo(milliseconds value, milliseconds duration) { return std::clamp(value, 0ms, std::max(0ms, duration)); }

}  // namespace

// ---------------------------------------------------------------- mapping

milliseconds PracticeScreenState::comparisonPosition(milliseconds reference) const {
  return followerPosition(comparedTake_, compareOffsetSec_, reference);
}

double PracticeScreenState::comparisonSpeed() const { return followerSpeed(referenceSpeed(), comparedTake_); }

// The second video counts only when its path is set and the last disk check found the file.
// Otherwise the pack's own video is used, which makes the comparison a same-clip one. The answer
// is as fresh as compareVideoOnDisk_, so ensureSecondary() renews that first.
QString PracticeScreenState::compareSourcePath(const DancePack &pack) const {
  const std::optional<QString> &second = pack.compareVideoPath();
  if (second && !second->isEmpty() && compareVideoOnDisk_) return *second;
  return pack.videoPath();
}

// The order matters: opening a take also sets compareVideoOnDisk_, so the take has to be asked
// about before the second video.
QString PracticeScreenState::compareSourceLabel() const {
  if (comparedTake_) return QStringLiteral("我的录像（可微调）");
  if (compareVideoOnDisk_) return QStringLiteral("第二路");
  if (compareSameClip_) return QStringLiteral("同片");
  return QStringLiteral("未选择录像");
}

// Checks the disk without blocking. The pack can change during the wait, so the path is read again
// afterwards and an answer about a path that is no longer current is dropped.
QCoro::Task<void> PracticeScreenState::refreshCompareVideoOnDisk() {
  const Life life = this->life();
  const QString path = pack_ ? pack_->compareVideoPath().value_or(QString()) : QString();
  auto checking = fileExists(path);
  const bool present = co_await checking;
  if (life.destroyed()) co_return;
  const QString now = pack_ ? pack_->compareVideoPath().value_or(QString()) : QString();
  if (now == path) compareVideoOnDisk_ = present;
}

// The most specific factory that is set wins: the ghost's for a ghost, then the comparison's, then
// the general one, which has to be set whenever the others are not.
std::unique_ptr<VideoPlayerAdapter> PracticeScreenState::makeFollowerPlayer(bool ghost) const {
  if (ghost && deps_.ghostPlayerFactory) return deps_.ghostPlayerFactory();
  if (deps_.comparePlayerFactory) return deps_.comparePlayerFactory();
  return deps_.playerFactory();
}

// ---------------------------------------------------------------- the right player

QCoro::Task<void> PracticeScreenState::ensureSecondary(bool force, std::unique_ptr<VideoPlayerAdapter> prepared) {
  // Brings the right side in line with the pack and the compared take. `prepared` is a player that
  // is already open, so open() is skipped for it; this method owns it from here on, which is why
  // each early exit has to release it. `force` replaces the player even if the path is unchanged.
  const Life life = this->life();
  if (!pack_) {
    if (prepared) detached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  auto checking = refreshCompareVideoOnDisk();
  co_await checking;
  if (life.gone()) {
    if (prepared) detached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  const std::optional<QString> &second = pack_->compareVideoPath();
  // With no take, no second video and no request for the same clip there is nothing to show, so a
  // player left from before is let go and the sound goes back to the reference.
  if (!comparedTake_ && (!second || second->isEmpty()) && !compareSameClip_) {
    if (prepared) detached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    auto releasing = releaseRightSide();
    co_await releasing;
    co_return;
  }
  // A take's mapping holds for the take's own video only.
  const QString path = comparedTake_ ? comparedTake_->videoPath() : compareSourcePath(*pack_);
  // The right video is already open; reopening it would interrupt playback and make the page build
  // a new view.
  if (!force && comparison_ && comparisonPath_ == path) {
    if (prepared) detached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  auto disposing = disposeSecondary();
  co_await disposing;
  if (life.gone()) {
    if (prepared) detached(releaseDetached(std::move(prepared)), "releasing an unused comparison player");
    co_return;
  }
  // Remembered before the waits below, so that a failure can be matched to the take it belongs to
  // even if another one has been chosen by then.
  const std::optional<QString> takeId = comparedTake_ ? std::optional<QString>(comparedTake_->id()) : std::nullopt;
  std::unique_ptr<VideoPlayerAdapter> player = std::move(prepared);
  std::exception_ptr failure;
  try {
    if (!player) {
      player = makeFollowerPlayer(false);
      auto opening = player->open(path);
      co_await opening;
    }
    // Thrown rather than returned, so that a screen closed in the meantime goes through the same
    // release of the player as any other failure.
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    // Muted before anything else, so the new player is not heard until applyCompareAudio() has
    // decided which side is.
    auto muting = player->setMuted(true);
    co_await muting;
    auto speeding = player->setSpeed(comparisonSpeed());
    co_await speeding;
    // The mapped position can lie before the start or past the end of the clip. At reference 300
    // ms, an offset of -1 s without a take gives -700 ms, which is clamped to 0.
    const milliseconds target = clampTo(comparisonPosition(milliseconds(positionMs())), player->duration());
    auto seeking = player->seek(target);
    co_await seeking;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
  } catch (...) {
    // A coroutine cannot co_await inside a catch block, so the exception is kept and dealt with
    // after it.
    failure = std::current_exception();
  }
  if (failure) {
    detached(releaseDetached(std::move(player)), "releasing a comparison player that failed");
    const bool sameTake = takeId && comparedTake_ && comparedTake_->id() == *takeId;
    // Falling back makes sense only for the take that failed. With the second video or the same
    // clip takeId is empty, so the failure goes to the caller.
    if (life.gone() || !sameTake) std::rethrow_exception(failure);
    // A take that cannot be shown (its file gone, its speed refused) must not keep compare
    // mode shut: the screen says why and offers choosing a take instead.
    logFailure("opening the compared take", failure);
    auto checking = fileExists(path);
    const bool present = co_await checking;
    if (life.gone()) co_return;
    flash(present ? QStringLiteral("打开对照失败，录像仍保留在历史中")
                  : QStringLiteral("这条录像文件已移动或清理，可从历史删除后重录"));
    auto dropping = dropComparedTake();
    co_await dropping;
    if (life.gone()) co_return;
    // dropComparedTake() has cleared the take, so this second pass tries the second video or the
    // same clip. If that fails too there is no take to drop, and the failure is rethrown instead
    // of looping, unless another take was chosen meanwhile.
    auto again = ensureSecondary(force);
    co_await again;
    co_return;
  }
  comparison_ = std::move(player);
  comparisonPath_ = path;
  if (playingNow()) detached(comparison_->play(), "starting the comparison");
  // Outside compare mode this call changes nothing, and the new player keeps the mute it was given
  // above.
  auto audio = applyCompareAudio();
  co_await audio;
  if (!life.gone()) rebuild();
}

// The compared take was deleted or cannot be shown: its player, its calibration and the
// pack's pointer to it go, and a sound chosen for the right side comes back to the reference.
QCoro::Task<void> PracticeScreenState::releaseRightSide() {
  const Life life = this->life();
  auto disposing = disposeSecondary();
  co_await disposing;
  if (life.gone()) co_return;
  // Without a right player, listening to the right would leave silence. A choice of left or mute
  // stays as it is.
  if (compareListen_ == CompareListen::right) compareListen_ = CompareListen::left;
  auto muting = primary_->setMuted(compareListen_ == CompareListen::mute);
  co_await muting;
}

// Clears the take's state before the first wait, so nothing that runs meanwhile maps positions
// through it. The id is copied beforehand, as it is needed at the end to recognise the pack's
// pointer.
QCoro::Task<void> PracticeScreenState::dropComparedTake() {
  const Life life = this->life();
  if (!comparedTake_) co_return;
  const QString id = comparedTake_->id();
  comparedTake_.reset();
  comparedTakeMirrored_ = false;
  compareOffsetSec_ = 0;
  // A delayed save still waiting would otherwise fire for a take that is no longer compared.
  if (calibrationTimer_) calibrationTimer_->cancel();
  auto releasing = releaseRightSide();
  co_await releasing;
  if (life.gone()) co_return;
  bumpCompare();
  rebuild();
  // If the pack points to another take by now, or to none, its record is not this method's to
  // change.
  if (!pack_ || pack_->compareTakeId() != id) co_return;
  compareVideoOnDisk_ = false;
  DancePack::Changes changes;
  changes.clearCompareVideo = true;
  changes.compareOffsetSec = 0.0;
  changes.compareListen = compareListenName(compareListen_);
  changes.muted = compareListen_ == CompareListen::mute;
  QPointer<LocalPackRepository> repository = packRepository_;
  // The changes go onto the repository's current record where there is one, so that fields stored
  // since pack_ was read are not put back to older values.
  const DancePack base = repository ? repository->byId(packId_).value_or(*pack_) : *pack_;
  pack_ = base.copyWith(changes);
  if (!repository) co_return;
  try {
    auto storing = repository->upsert(*pack_);
    co_await storing;
  } catch (...) {
    if (!life.destroyed()) logFailure("forgetting the compared take", std::current_exception());
  }
}

// Empties comparison_ before the first wait, so code that runs during the release finds no right
// player instead of one being torn down. Ending the drift corrector here keeps a correction begun
// for the old player from holding back the next one.
QCoro::Task<void> PracticeScreenState::disposeSecondary() {
  std::unique_ptr<VideoPlayerAdapter> old = std::move(comparison_);
  comparisonPath_.reset();
  compareDrift_.end();
  if (!old) co_return;
  // The page is rebuilt while `old` still owns the player and comparison_ is already empty, before
  // the release begins.
  if (mounted_) rebuild();
  auto releasing = releaseDetached(std::move(old));
  co_await releasing;
}

// Puts compareListen_ into effect on both players. For `right` the reference is muted and the
// comparison is not; for `mute` both are muted. Outside compare mode it returns without touching
// the reference's sound.
QCoro::Task<void> PracticeScreenState::applyCompareAudio() {
  const Life life = this->life();
  if (session().mode() != PracticeMode::compare) co_return;
  const bool hearLeft = compareListen_ == CompareListen::left;
  const bool hearRight = compareListen_ == CompareListen::right;
  auto left = primary_->setMuted(!hearLeft);
  co_await left;
  if (life.destroyed()) co_return;
  // Looked up after the wait, since the right player may have been released or replaced while the
  // left one was being set.
  if (comparison_) {
    auto right = comparison_->setMuted(!hearRight);
    co_await right;
  }
  if (!life.gone()) bumpCompare();
}

// Takes over a new choice of the heard side, applies it and saves it. A failure is reported here
// and does not reach the caller.
QCoro::Task<void> PracticeScreenState::setCompareListen(CompareListen listen) {
  const Life life = this->life();
  try {
    if (!mounted_) co_return;
    // Choosing a side with no player would silence the reference and play nothing in its place.
    if (listen == CompareListen::right && !comparison_) {
      flash(QStringLiteral("请先添加自己的录像或第二路视频"));
      co_return;
    }
    if (listen == compareListen_) co_return;
    // Stored before the audio is applied, because applyCompareAudio() reads it and the bump below
    // lets the chips show the choice without waiting for the players.
    compareListen_ = listen;
    bumpCompare();
    auto audio = applyCompareAudio();
    co_await audio;
    if (life.gone()) co_return;
    bumpTransport();
    auto saving = persistProgress(false);
    co_await saving;
  } catch (...) {
    if (!life.destroyed()) reportFailure("choosing the heard side", std::current_exception());
  }
}

// ---------------------------------------------------------------- offset and soft sync

QCoro::Task<void> PracticeScreenState::applyComparisonOffset(double offsetSec) {
  const Life life = this->life();
  try {
    auto applying = applyComparisonOffsetImpl(offsetSec);
    co_await applying;
  } catch (...) {
    if (!life.destroyed()) logFailure("comparison offset", std::current_exception());
  }
}

// Pauses both players, places them at the new offset and resumes if they were playing. Each call
// takes a new play generation, and after each wait it goes on only while that generation is still
// current, so of a burst of calls the last one finishes the job.
QCoro::Task<void> PracticeScreenState::applyComparisonOffsetImpl(double offsetSec) {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  // A drag is a burst of these, each superseding the last before it resumes: the first
  // one's "playing" is carried on, as nothing else took over the transport meanwhile.
  const bool wasPlaying = playingNow() || (offsetResume_ && offsetGeneration_ == transportPart().playGeneration());
  // Example: a call made during playback takes generation 7 and pauses. A second call then finds
  // nothing playing, but offsetResume_ is set and 7 is still current, so it too counts as playing
  // and takes 8. The first call stops at its next check and the second one resumes.
  const int g = transportPart().nextPlayGeneration();
  offsetGeneration_ = g;
  offsetResume_ = wasPlaying;
  // Offsets are held within two seconds either way: 3.5 becomes 2.0.
  compareOffsetSec_ = std::clamp(offsetSec, -2.0, 2.0);
  // softSyncCompare() stands aside while the transport is busy, so ticks do not start, pause or
  // seek the comparison in the middle of this.
  transportPart().setBusy(true);
  bumpCompare();
  // Has to be asked again after each co_await: by then the screen may be gone or a newer action
  // may own the players.
  auto current = [life, this, g] { return !life.gone() && transportPart().playGeneration() == g; };
  bool failed = false;
  try {
    auto pausing = pausePlayers();
    co_await pausing;
    if (current()) {
      // The position is taken after the pause, so both players are placed from where the reference
      // actually stopped.
      auto capturing = primary_->capturePausedPosition();
      const milliseconds pos = co_await capturing;
      if (current()) {
        // Ends what an earlier prepareComparisonPlayback() set up, before the reference is moved
        // and the pair is prepared with another offset.
        auto ending = primary_->endComparisonPlayback();
        co_await ending;
      }
      if (current()) {
        auto seeking = primary_->seek(pos);
        co_await seeking;
        if (current() && comparison_) {
          const milliseconds target = comparisonPosition(pos);
          bool shared = false;
          // Joint playback of the pair is tried only without the ghost. With the ghost on, or when
          // the preparation answers false, the comparison is sought on its own below.
          if (!ghostOn_) {
            auto preparing = primary_->prepareComparisonPlayback(comparison_.get(), target);
            shared = co_await preparing;
          }
          // comparison_ is tested again because the preparation waited and the player may have
          // gone in that time.
          if (!shared && current() && comparison_) {
            auto following = comparison_->seek(clampTo(target, comparison_->duration()));
            co_await following;
          }
        }
        if (wasPlaying && current()) {
          auto resuming = resumePlayers(g);
          co_await resuming;
        }
        if (current()) {
          // Reached by the call that is still current, so the steps of a drag that were overtaken
          // here schedule no save.
          schedulePersist();
          schedulePersistTakeCalibration(false);
        }
      }
    }
  } catch (...) {
    logFailure("applying the comparison offset", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  // A superseded call leaves the busy flag and offsetResume_ alone: they belong to the newer call
  // now, and clearing them would let ticks interfere or lose the pending resume. Its failure, if
  // it had one, is logged but not shown.
  if (!current()) co_return;
  offsetResume_ = false;
  if (failed) flash(QStringLiteral("偏移调整未完成，请重试"));
  transportPart().setBusy(false);
  bumpCompare();
  bumpTransport();
}

// Keeps the comparison playing or paused along with the reference and, while both should run,
// starts a drift correction. It works on the last reported positions, which are enough for
// starting and pausing; correctDrift() takes live reads before it seeks.
void PracticeScreenState::softSyncCompare() {
  if (transportBusy() || loopReturning() || session().mode() != PracticeMode::compare) return;
  if (!comparison_ || !comparison_->isInitialized()) return;
  const milliseconds reference = primary_->position();
  const milliseconds target = comparisonPosition(reference);
  // Outside its clip the comparison is paused rather than held at an edge. With an offset of -1 s
  // and no take, reference 400 ms maps to -600 ms, so it waits until the reference reaches 1000 ms
  // and is started below.
  if (target < 0ms || target > comparison_->duration()) {
    if (comparison_->isPlaying()) detached(comparison_->pause(), "pausing the comparison out of range");
    return;
  }
  const bool referencePlaying = primary_->isPlaying();
  if (referencePlaying && !comparison_->isPlaying()) {
    detached(comparison_->play(), "starting the comparison");
  } else if (!referencePlaying && comparison_->isPlaying()) {
    detached(comparison_->pause(), "pausing the comparison");
  }
  // Drift is corrected only during playback, and not while an earlier correction is still under
  // way.
  if (!referencePlaying || compareDrift_.seeking()) return;
  const PracticeTimers::TimePoint now = timers_->now();
  if (!compareDrift_.mayCorrect(true, now)) return;
  // The callbacks look up comparison_ at the time they are called, so a correction notices when
  // the player was replaced after it began.
  correctDrift(compareDrift_,
               Follower{[this] { return comparison_.get(); }, [this](milliseconds r) { return comparisonPosition(r); }},
               true, now, "comparison drift correction");
}

// Reads the reference before and after the follower and takes the middle, so the time a
// loaded machine spends between the reads is not taken for drift; none when the reads lie
// too far apart to trust, or the player is no longer the follower.
QCoro::Task<std::optional<PracticeScreenState::LiveGap>> PracticeScreenState::readLiveGap(const Follower &follower,
                                                                                         VideoPlayerAdapter *player) {
  constexpr std::int64_t kMaxReadSpreadMs = 40;
  const Life life = this->life();
  auto first = primary_->samplePosition();
  const milliseconds before = co_await first;
  // The pointer is compared before it is used again: the player may have been destroyed during the
  // wait, and then the stored address must not be dereferenced.
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  auto middle = player->samplePosition();
  const milliseconds followerAt = co_await middle;
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  auto last = primary_->samplePosition();
  const milliseconds after = co_await last;
  if (life.gone() || follower.player() != player) co_return std::nullopt;
  // A reference that went backwards has jumped between the reads, for example at a loop's return,
  // and its middle would mean nothing.
  if (after < before || (after - before).count() > kMaxReadSpreadMs) co_return std::nullopt;
  // Reads of 1000 and 1030 ms give 1015. If the follower belongs 100 ms further on, that is 1115,
  // and a follower read at 1100 is 15 ms behind.
  const milliseconds reference = before + (after - before) / 2;
  co_return LiveGap{follower.belongs(reference).count(), followerAt.count()};
}

// One drift correction of a follower, once the interval allows one. The positions the
// players last reported may lag on a loaded machine, so the drift is judged on live reads
// and the correction is dropped when it is within tolerance. A seek while playing then reads where
// it landed, which is all the corrector learns its lead from.
void PracticeScreenState::correctDrift(DriftCorrector &corrector, Follower follower, bool referencePlaying,
                                       PracticeTimers::TimePoint now, const char *where) {
  VideoPlayerAdapter *player = follower.player();
  // Called before the coroutine starts, so the corrector already knows of this correction when the
  // next tick asks it.
  corrector.begin(now);
  // The lambda captures nothing and gets all it needs as parameters, because those are moved or
  // copied into the coroutine's frame. Captures would live in the lambda object, a temporary that
  // is gone once this statement ends, while the coroutine still runs. The corrector is passed as a
  // pointer, so it has to live as long as the screen, whose `life` is checked before it is used.
  detached([](Life life, PracticeScreenState *self, DriftCorrector *corrector, Follower follower,
              VideoPlayerAdapter *player, bool referencePlaying) -> QCoro::Task<void> {
    auto judging = self->readLiveGap(follower, player);
    const std::optional<LiveGap> gap = co_await judging;
    if (life.destroyed()) co_return;
    // An empty gap can mean a replaced follower or unusable reads. The first is settled here with
    // end(), the second below with dismiss().
    if (follower.player() != player) {
      corrector->end();
      co_return;
    }
    // Being ahead counts like being behind: gaps of 80 and -80 ms are both judged as 80.
    if (!gap || !corrector->exceedsThreshold(std::llabs(gap->behindMs()))) {
      corrector->dismiss();
      co_return;
    }
    std::exception_ptr failure;
    try {
      auto seeking = player->seek(milliseconds(corrector->correctionTarget(gap->belongsMs, referencePlaying)));
      co_await seeking;
    } catch (...) {
      // Held back so that the corrector is ended before the failure travels on.
      failure = std::current_exception();
    }
    if (life.destroyed()) co_return;
    // The landing is measured only if both players still run undisturbed. After a pause, a loop
    // return or another transport action the gap would say nothing about how well the seek was
    // aimed, and the corrector would learn a wrong lead.
    const bool bothPlay = referencePlaying && !failure && follower.player() == player && self->primary_->isPlaying() &&
                          player->isPlaying() && !self->transportBusy() && !self->loopReturning();
    if (bothPlay) {
      auto reading = self->readLiveGap(follower, player);
      const std::optional<LiveGap> landing = co_await reading;
      if (life.destroyed()) co_return;
      if (landing) corrector->landed(landing->behindMs());
    }
    corrector->end();
    // Rethrown last; the detached task's caller name `where` goes with it.
    if (failure) std::rethrow_exception(failure);
  }(life(), this, &corrector, std::move(follower), player, referencePlaying), where);
}

// ---------------------------------------------------------------- take comparison

QCoro::Task<void> PracticeScreenState::openTakeComparison(PracticeTake take) {
  const Life life = this->life();
  try {
    auto opening = openTakeComparisonImpl(std::move(take));
    co_await opening;
  } catch (...) {
    if (!life.destroyed()) logFailure("opening a take comparison", std::current_exception());
  }
}

// Opens a recorded take beside the video it was made against. The file checks come first, while
// nothing has been paused or replaced yet; then the reference, the session bounds, the pack and
// the right player are switched in that order. The take is passed by value because the coroutine
// keeps using it across its waits.
QCoro::Task<void> PracticeScreenState::openTakeComparisonImpl(PracticeTake take) {
  const Life life = this->life();
  if (!mounted_) co_return;
  cancelPreparation();
  trainingPart().cancel();
  auto referenceChecking = fileExists(take.referencePath());
  bool referencePresent = co_await referenceChecking;
  if (life.gone()) co_return;
  if (!referencePresent) {
    // The video the take was recorded against is gone (the pack's video was relocated or
    // restored elsewhere): it compares against the pack's video as it is now.
    const std::optional<DancePack> current = packRepository_ ? packRepository_->byId(packId_) : pack_;
    const QString packVideo = current ? current->videoPath() : QString();
    if (!packVideo.isEmpty() && packVideo != take.referencePath()) {
      auto packVideoChecking = fileExists(packVideo);
      referencePresent = co_await packVideoChecking;
      if (life.gone()) co_return;
      // This changes the local copy of the take; the stored record is not written here.
      if (referencePresent) take = take.copyWith({.referencePath = packVideo});
    }
  }
  // The call ends here even after a successful relocation, so the take has to be opened again to
  // be compared.
  if (!referencePresent) {
    auto relocating = relocateMissingPackVideo(QStringLiteral("示范视频找不到了，请重新选择文件（免费本地练习，不上传）。"));
    const bool relocated = co_await relocating;
    if (life.gone()) co_return;
    if (!relocated) flash(QStringLiteral("示范视频已移动，请先重新定位"));
    co_return;
  }
  auto takeChecking = fileExists(take.videoPath());
  const bool takePresent = co_await takeChecking;
  if (life.gone()) co_return;
  if (!takePresent) {
    flash(QStringLiteral("这条录像文件已移动或清理，可从历史删除后重录"));
    co_return;
  }

  // What the reference held, so that a failure leaves it working.
  const std::optional<QString> previousPath = primaryPath_;
  const milliseconds previousPosition(positionMs());
  const double previousSpeed = referenceSpeed();
  const bool previousMuted = primary_->muted();
  const bool previousPlaying = playingNow();
  bool reopened = false;
  // Kept for the failure path: the old reference is put back only if no newer action has taken a
  // generation since.
  const int g = transportPart().nextPlayGeneration();
  std::exception_ptr failure;
  try {
    auto pausing = pausePlayers();
    co_await pausing;
    if (life.gone()) co_return;
    if (primaryPath_ != take.referencePath()) {
      // Set before open(), so that an open that fails halfway also counts as having disturbed the
      // reference.
      reopened = true;
      auto opening = primary_->open(take.referencePath());
      co_await opening;
      if (life.gone()) co_return;
      primaryPath_ = take.referencePath();
    }
    // The take and its offset have to be in place before the mode switch and ensureSecondary(),
    // which derive the right video, its position and its speed from them.
    comparedTake_ = take;
    comparedTakeMirrored_ = take.selfieMirrored();
    compareOffsetSec_ = std::clamp(take.manualOffsetSec(), -2.0, 2.0);
    viewModel_->restore(withBounds(take.referenceStartMs(), take.referenceEndMs()));
    viewModel_->setMirror(take.referenceMirrored());
    setMirrorView(take.referenceMirrored());
    auto speeding = primary_->setSpeed(take.referenceSpeed());
    co_await speeding;
    auto seeking = primary_->seek(milliseconds(take.referenceStartMs()));
    co_await seeking;
    if (life.gone()) co_return;

    const DancePack base = packRepository_ ? packRepository_->byId(packId_).value_or(*pack_) : *pack_;
    DancePack::Changes changes;
    changes.compareVideoPath = take.videoPath();
    changes.compareTakeId = take.id();
    changes.compareOffsetSec = compareOffsetSec_;
    pack_ = base.copyWith(changes);
    compareVideoOnDisk_ = true;
    if (packRepository_) {
      auto storing = packRepository_->upsert(*pack_);
      co_await storing;
      if (life.gone()) co_return;
    }
    // A right player from an earlier comparison is let go even if it shows the same file, so the
    // one opened next starts with this take's speed and position.
    auto disposing = disposeSecondary();
    co_await disposing;
    if (life.gone()) co_return;
    auto switching = transportPart().setMode(PracticeMode::compare);
    co_await switching;
    if (life.gone()) co_return;
    // Covers a mode switch that ends in compare mode without having opened the right player.
    if (session().mode() == PracticeMode::compare && !comparison_) {
      auto ensuring = ensureSecondary();
      co_await ensuring;
    }
    if (!life.gone()) {
      bumpCompare();
      bumpTransport();
      rebuild();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || life.gone()) co_return;
  logFailure("opening a take comparison", failure);
  // The failed take must not go on deciding the mapping and the label of the right side.
  comparedTake_.reset();
  if (reopened && previousPath && transportPart().playGeneration() == g) {
    try {
      auto restoring =
          anglesPart().reopenReference(*previousPath, previousPosition, previousSpeed, previousMuted, previousPlaying);
      co_await restoring;
    } catch (...) {
      // A failure to restore is logged and swallowed, so the user still gets the message below.
      logFailure("reopening the reference after a failed take comparison", std::current_exception());
    }
    if (life.gone()) co_return;
  }
  flash(QStringLiteral("打开对照失败，录像仍保留在历史中"));
  rebuild();
}

// ---------------------------------------------------------------- second video and same clip

QCoro::Task<void> PracticeScreenState::pickCompareVideo() {
  const Life life = this->life();
  try {
    auto picking = pickCompareVideoImpl();
    co_await picking;
  } catch (...) {
    if (!life.destroyed()) logFailure("adding a second video", std::current_exception());
  }
}

// Lets the user pick a second video, opens it in a candidate player while the repository attaches
// it, and then hands that same player to the right side, so the file need not be opened twice.
QCoro::Task<void> PracticeScreenState::pickCompareVideoImpl() {
  const Life life = this->life();
  if (!mounted_ || candidateComparison_ || !pack_ || !packRepository_ || !deps_.picker) co_return;
  // A copy of the shared pointer keeps the picker alive for as long as its dialog is open.
  std::shared_ptr<VideoPicker> picker = deps_.picker;
  auto picking = picker->pickPracticeVideo(std::nullopt);
  const std::optional<QString> picked = co_await picking;
  if (life.gone() || !picked) co_return;
  // No value means nothing was picked and is passed over silently; an empty path means a pick that
  // cannot be read, and the user is told.
  if (picked->isEmpty()) {
    if (deps_.prompts) deps_.prompts->notify(QStringLiteral("无法读取所选视频路径"));
    co_return;
  }
  // Asked a second time, as another pick may have started its candidate while this dialog was
  // open.
  if (candidateComparison_) co_return;
  candidateComparison_ = makeFollowerPlayer(false);
  rebuild();
  bumpCompare();
  VideoPlayerAdapter *candidate = candidateComparison_.get();
  // Handed to the repository, which calls it with the path to open. A throw from it, whether from
  // a closed screen or a file the player refuses, tells the attach step that the video could not
  // be prepared.
  auto prepare = [life, candidate](QString copied) -> QCoro::Task<void> {
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    auto opening = candidate->open(copied);
    co_await opening;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
  };
  bool failed = false;
  try {
    auto attaching = packRepository_->attachCompareVideo(packId_, *picked, prepare);
    DancePack stored = co_await attaching;
    if (life.destroyed()) co_return;
    if (!life.gone()) {
      pack_ = stored;
      compareVideoOnDisk_ = true;
      // The second video replaces a compared take, so the take's mirror and offset go too; they
      // were set for another recording.
      comparedTake_.reset();
      comparedTakeMirrored_ = false;
      compareOffsetSec_ = 0;
      rebuild();
      if (session().mode() == PracticeMode::compare) {
        // Ownership passes to ensureSecondary(), which keeps or releases the player itself. It is
        // forced so that this candidate replaces the player shown so far even where the path is
        // the same.
        auto ensuring = ensureSecondary(true, std::move(candidateComparison_));
        co_await ensuring;
        if (life.destroyed()) co_return;
      }
      if (!life.gone() && deps_.prompts) deps_.prompts->notify(QStringLiteral("已添加第二路视频，保存在本机"));
    }
  } catch (...) {
    logFailure("attaching a second video", std::current_exception());
    failed = true;
  }
  if (life.destroyed()) co_return;
  if (failed && !life.gone() && deps_.prompts) {
    deps_.prompts->notify(QStringLiteral(
        "无法添加这段对比视频。请检查下载是否完整，或选择同一段视频的兼容版本（MP4，H.264 视频和 AAC 音频）。"));
  }
  // Still set when the attach failed or the page is not in compare mode; after the hand-over above
  // it is empty and nothing is released here.
  if (candidateComparison_) detached(releaseDetached(std::move(candidateComparison_)), "releasing the candidate");
  if (!life.gone()) {
    rebuild();
    bumpCompare();
  }
}

QCoro::Task<void> PracticeScreenState::clearCompareVideo() {
  const Life life = this->life();
  try {
    auto clearing = clearCompareVideoImpl();
    co_await clearing;
  } catch (...) {
    if (!life.destroyed() && mounted_ && deps_.prompts) {
      deps_.prompts->notify(QStringLiteral("清除失败：") + failureText(std::current_exception()));
    }
  }
}

QCoro::Task<void> PracticeScreenState::clearCompareVideoImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  // Set before the pack is looked at, since ensureSecondary() needs this flag to show the pack's
  // own video when no second one is attached.
  compareSameClip_ = true;
  if (!pack_ || !packRepository_) co_return;
  auto clearing = packRepository_->clearCompareVideo(packId_);
  DancePack stored = co_await clearing;
  if (life.gone()) co_return;
  pack_ = stored;
  compareVideoOnDisk_ = false;
  comparedTake_.reset();
  comparedTakeMirrored_ = false;
  compareOffsetSec_ = 0;
  rebuild();
  if (session().mode() == PracticeMode::compare) {
    // Forced, so the right side is opened afresh for the cleared state instead of being kept when
    // its path happens to match.
    auto ensuring = ensureSecondary(true);
    co_await ensuring;
    if (life.gone()) co_return;
  }
  bumpCompare();
  if (deps_.prompts) deps_.prompts->notify(QStringLiteral("已改回同片双轨对比"));
}

// Flips the mirror of the compared take alone, leaving the reference's as it is, and schedules a
// save of the take's calibration.
void PracticeScreenState::toggleComparedTakeMirror() {
  if (!mounted_ || !comparedTake_) return;
  comparedTakeMirrored_ = !comparedTakeMirrored_;
  rebuild();
  bumpCompare();
  schedulePersistTakeCalibration(false);
}

// ---------------------------------------------------------------- take calibration

void PracticeScreenState::schedulePersistTakeCalibration(bool ghost) {
  if (!mounted_) return;
  // The ghost and the comparison have a timer each, so a change to one does not put off the save
  // of the other.
  std::unique_ptr<PracticeTimer> &timer = ghost ? ghostCalibrationTimer_ : calibrationTimer_;
  // The new timer takes the place of the one held before, and the wait starts over with each
  // change. The values to save are read when it fires, not now.
  timer = timers_->start(kCalibrationDelay, [this, ghost, life = this->life()] {
    if (life.gone()) return;
    persistTakeCalibration(ghost);
  });
}

bool PracticeScreenState::calibrationPending(bool ghost) const {
  const std::unique_ptr<PracticeTimer> &timer = ghost ? ghostCalibrationTimer_ : calibrationTimer_;
  return timer && timer->pending();
}

// Saves without waiting for the delay. The timer is cancelled first, so a pending one does not
// write the same values again.
void PracticeScreenState::persistTakeCalibration(bool ghost) {
  std::unique_ptr<PracticeTimer> &timer = ghost ? ghostCalibrationTimer_ : calibrationTimer_;
  if (timer) timer->cancel();
  detached(persistTakeCalibrationNow(ghost), "saving the take calibration");
}

// Each feature writes only the fields it owns onto the take as the repository holds it at
// the moment of the write, so a save of one never puts back an older value of the other's.
QCoro::Task<void> PracticeScreenState::persistTakeCalibrationNow(bool ghost) {
  const Life life = this->life();
  TakeRepository *repository = followPart().takeRepository();
  // A copy, so the id used for the write stays that of the take calibrated now even if another one
  // is opened while the repository works.
  const std::optional<PracticeTake> take = ghost ? ghostTake_ : comparedTake_;
  if (!repository || !take || isPlaceholderTake(*take)) co_return;
  TakeRepository::TakeChange change;
  if (ghost) {
    // Values are captured rather than read from the screen inside the change, as the repository
    // applies it later, when the screen may hold another take's offset or be gone.
    const double offset = ghostOffsetSec_;
    change = [offset](const PracticeTake &stored) {
      PracticeTake::Changes changes;
      changes.manualOffsetSec = offset;
      return stored.copyWith(changes);
    };
  } else {
    const double offset = compareOffsetSec_;
    const bool selfie = comparedTakeMirrored_;
    const bool reference = mirrorView();
    change = [offset, selfie, reference](const PracticeTake &stored) {
      PracticeTake::Changes changes;
      changes.manualOffsetSec = offset;
      changes.selfieMirrored = selfie;
      changes.referenceMirrored = reference;
      return stored.copyWith(changes);
    };
  }
  try {
    auto updating = repository->updateWith(take->id(), change);
    const PracticeTake stored = co_await updating;
    if (life.destroyed()) co_return;
    std::optional<PracticeTake> &held = ghost ? ghostTake_ : comparedTake_;
    // The stored version is adopted only if the same take is still held; otherwise it would
    // overwrite one chosen during the write.
    if (held && held->id() == stored.id()) held = stored;
    auto loading = followPart().loadTakes();
    co_await loading;
  } catch (...) {
    logFailure("saving the take calibration", std::current_exception());
  }
}
