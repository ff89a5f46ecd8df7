// The ghost overlay: one of the dancer's recordings laid translucent over the reference,
// time-mapped like the comparison, with its own offset and soft synchronisation.
#include <algorithm>
#include <cstdlib>

#include "core/time/epoch_clock.h"
#include "features/practice_screen/compare/follower_timing.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/practice_screen_state.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

// Makes an id for a take built on the spot, with one output character for each input character
// after the prefix. ASCII letters, digits, _ and - stay and the rest become _, so "pack 7/a" gives
// "ghost_ephemeral_pack_7_a".
QString placeholderId(const QString &packId) {
  QString id = QStringLiteral("ghost_ephemeral_");
  for (const QChar c : packId) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'-';
    id += plain ? c : QChar(u'_');
  }
  return id;
}

// The inner max keeps the upper bound at 0 or above, since std::clamp needs its bounds in order.
// With a duration of 10000 ms, -500 gives 0 and 12000 gives 10000; a negative duration gives 0.
milliseconds clampTo(milliseconds value, milliseconds duration) { return std::clamp(value, 0ms, std::max(0ms, duration)); }

}  // namespace

// Maps a reference time through ghostTake_ and ghostOffsetSec_ without clamping: softSyncGhost()
// needs results below 0 or past the end to pause the ghost, and the code that seeks here applies
// clampTo() itself.
milliseconds PracticeScreenState::ghostPosition(milliseconds reference) const {
  return followerPosition(ghostTake_, ghostOffsetSec_, reference);
}

double PracticeScreenState::ghostSpeed() const { return followerSpeed(referenceSpeed(), ghostTake_); }

// The last recording's path decides: the follow part's own first, then the pack's. Without a path
// the result is none even if takes exist. A take with that path wins, then the first take in the
// list, whose video may be another file, and last a temporary take built from the pack.
std::optional<PracticeTake> PracticeScreenState::resolveGhostTake() const {
  const std::optional<QString> path = followPart().lastPath() ? followPart().lastPath()
                                      : pack_                 ? pack_->lastFollowRecordingPath()
                                                              : std::nullopt;
  if (!path || path->isEmpty()) return std::nullopt;
  for (const PracticeTake &take : followPart().takes()) {
    if (take.videoPath() == *path) return take;
  }
  if (!followPart().takes().isEmpty()) return followPart().takes().front();
  if (!pack_) return std::nullopt;
  PracticeTake::Fields fields;
  fields.id = placeholderId(pack_->id());
  fields.packId = pack_->id();
  fields.videoPath = *path;
  fields.referencePath = pack_->videoPath();
  fields.createdAt = LocalDateTime::now();
  fields.referenceSpeed = 1.0;
  fields.referenceMirrored = pack_->mirrorDefault();
  fields.selfieMirrored = true;
  fields.alignmentKnown = false;
  fields.manualOffsetSec = ghostOffsetSec_;
  return PracticeTake(fields);
}

QCoro::Task<void> PracticeScreenState::toggleGhost() {
  const Life life = this->life();
  return guarded(life, "turning the ghost on or off", toggleGhostImpl());
}

// Turns the ghost off when it is on, else finds a take, opens it and matches it to the reference.
// The page can close during a co_await, which is what the life tests are for.
QCoro::Task<void> PracticeScreenState::toggleGhostImpl() {
  const Life life = this->life();
  if (!mounted_) co_return;
  if (ghostOn_) {
    // A calibration still waiting on its timer is saved now, while ghostTake_ still exists; the
    // timer is cancelled first so that it does not save again.
    if (calibrationPending(true)) {
      ghostCalibrationTimer_->cancel();
      auto saving = persistTakeCalibrationNow(true);
      co_await saving;
      if (life.gone()) co_return;
    }
    // The player leaves ghost_ and the state is cleared before the wait, so softSyncGhost() cannot
    // drive a player that is being released.
    std::unique_ptr<VideoPlayerAdapter> old = std::move(ghost_);
    ghostTake_.reset();
    ghostDrift_.end();
    ghostOn_ = false;
    rebuild();
    auto releasing = releaseDetached(std::move(old));
    co_await releasing;
    if (life.gone()) co_return;
    flash(QStringLiteral("Ghost 已关"));
    co_return;
  }

  try {
    auto loading = followPart().loadTakes();
    co_await loading;
  } catch (...) {
    logFailure("reading the takes for the ghost", std::current_exception());
  }
  if (life.gone() || ghostOn_) co_return;
  const std::optional<PracticeTake> take = resolveGhostTake();
  std::optional<QString> path;
  if (take) {
    path = take->videoPath();
  } else if (followPart().lastPath()) {
    path = followPart().lastPath();
  } else if (pack_) {
    path = pack_->lastFollowRecordingPath();
  }
  bool present = false;
  if (take && path) {
    auto checking = fileExists(*path);
    present = co_await checking;
    if (life.gone()) co_return;
  }
  if (!present) {
    if (deps_.prompts) deps_.prompts->notify(QStringLiteral("Ghost 需要先有一条跟拍录像（跟拍 → 录制）"));
    co_return;
  }

  // The player stays local until it is open, muted, at speed and in place. softSyncGhost() tests
  // ghostOn_ and ghost_, so it does not touch a half-opened player.
  std::unique_ptr<VideoPlayerAdapter> player = makeFollowerPlayer(true);
  std::exception_ptr failure;
  try {
    auto opening = player->open(*path);
    co_await opening;
    // Throwing instead of returning sends a closed page through the release below, shared with
    // real failures.
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    auto muting = player->setMuted(true);
    co_await muting;
    // ghostSpeed() reads the take and ghostPosition() reads take and offset, so both are set
    // before the speed and the seek. A stored offset of 3.1 becomes 2.0.
    ghostTake_ = take;
    ghostOffsetSec_ = std::clamp(take->manualOffsetSec(), -2.0, 2.0);
    auto speeding = player->setSpeed(ghostSpeed());
    co_await speeding;
    auto seeking = player->seek(clampTo(ghostPosition(milliseconds(positionMs())), player->duration()));
    co_await seeking;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    if (playingNow()) {
      auto starting = player->play();
      co_await starting;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure || life.gone()) {
    detached(releaseDetached(std::move(player)), "releasing a ghost player that failed");
    if (life.gone()) co_return;
    ghostTake_.reset();
    logFailure("opening the ghost", failure);
    if (deps_.prompts) deps_.prompts->notify(QStringLiteral("Ghost 无法打开：") + failureText(failure));
    co_return;
  }
  ghost_ = std::move(player);
  ghostOn_ = true;
  rebuild();
  bumpTransport();
  flash(QStringLiteral("实验叠影已开（难对齐属正常；对照请优先用「并排」）"));
}

void PracticeScreenState::softSyncGhost() {
  if (transportBusy() || loopReturning() || !ghostOn_ || !ghost_ || !ghost_->isInitialized()) return;
  const bool referencePlaying = primary_->isPlaying();
  // Only a follower inside its own video is started; out of range it stays paused.
  const milliseconds target = ghostPosition(primary_->position());
  // A target of -300 ms means the ghost's video has not begun yet: it stays paused until the
  // target reaches 0, and pauses again past its duration.
  const bool inRange = target >= 0ms && target <= ghost_->duration();
  if (!inRange) {
    if (ghost_->isPlaying()) detached(ghost_->pause(), "pausing the ghost out of range");
    return;
  }
  if (referencePlaying && !ghost_->isPlaying()) {
    detached(ghost_->play(), "starting the ghost");
  } else if (!referencePlaying && ghost_->isPlaying()) {
    detached(ghost_->pause(), "pausing the ghost");
  }
  if (ghostDrift_.seeking()) return;
  const PracticeTimers::TimePoint now = timers_->now();
  if (!ghostDrift_.mayCorrect(referencePlaying, now)) return;
  correctDrift(ghostDrift_, Follower{[this] { return ghost_.get(); }, [this](milliseconds r) { return ghostPosition(r); }},
               referencePlaying, now, "ghost drift correction");
}

// Stores the offset within -2 to 2 seconds, moves an open ghost to match and schedules the saving.
// A failed seek is logged, and the offset is still kept.
QCoro::Task<void> PracticeScreenState::applyGhostOffset(double offsetSec) {
  const Life life = this->life();
  try {
    if (!mounted_) co_return;
    ghostOffsetSec_ = std::clamp(offsetSec, -2.0, 2.0);
    if (ghost_) {
      const milliseconds target = ghostPosition(primary_->position());
      // begin() marks the seek so that softSyncGhost() makes no correction while it runs.
      ghostDrift_.begin(timers_->now());
      std::exception_ptr failure;
      try {
        auto seeking = ghost_->seek(clampTo(target, ghost_->duration()));
        co_await seeking;
      } catch (...) {
        failure = std::current_exception();
      }
      // Tests destroyed(), not gone(): while the object still exists, end() has to pair with
      // begin().
      if (life.destroyed()) co_return;
      ghostDrift_.end();
      if (failure) logFailure("seeking the ghost to its offset", failure);
    }
    if (life.gone()) co_return;
    schedulePersistTakeCalibration(true);
    rebuild();
    bumpTransport();
  } catch (...) {
    if (!life.destroyed()) logFailure("ghost offset", std::current_exception());
  }
}
