/*
 * Runs the ghost's player beside the reference. toggle() picks a take, opens a muted player at the
 * mapped speed and position and publishes it, or saves a waiting calibration and releases the
 * player. While it is on, softSync() copies the reference's play state and corrects drift, and
 * applyOffset() seeks to a new offset and schedules its save. position() and speed() derive from
 * ghostTake_ and ghostOffsetSec_, so these must be set before either is used. The
 * PracticeScreenState methods here only forward to this part.
 */
#include "features/practice_screen/ghost/ghost_part.h"

// The ghost overlay: one of the dancer's recordings laid translucent over the reference,
// time-mapped like the comparison, with its own offset and soft synchronisation.
#include <algorithm>

#include "core/time/epoch_clock.h"
#include "features/playback/player_release.h"
#include "features/practice_screen/compare/compare_part.h"
#include "features/practice_screen/compare/follower_timing.h"
#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

// Keeps ASCII letters, digits, "_" and "-" and turns each other character into "_": a pack id "a
// b/1" ends as "a_b_1" after the prefix.
QString placeholderId(const QString &packId) {
  QString id = TakeCalibrationSave::kPlaceholderPrefix;
  for (const QChar c : packId) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'-';
    id += plain ? c : QChar(u'_');
  }
  return id;
}

// The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when its
// bounds are reversed. An unknown or zero duration thus gives 0.
milliseconds clampTo(milliseconds value, milliseconds duration) { return std::clamp(value, 0ms, std::max(0ms, duration)); }

}  // namespace

// ---- the screen's ghost operations ----

QCoro::Task<void> PracticeScreenState::toggleGhost() {
  return guarded(life(), "turning the ghost on or off", ghostPart().toggle());
}

QCoro::Task<void> PracticeScreenState::applyGhostOffset(double offsetSec) { return ghostPart().applyOffset(offsetSec); }

std::optional<PracticeTake> PracticeScreenState::resolveGhostTake() const { return ghostPart().resolveTake(); }

milliseconds PracticeScreenState::ghostPosition(milliseconds reference) const {
  return ghostPart().position(reference);
}

double PracticeScreenState::ghostSpeed() const { return ghostPart().speed(); }

double PracticeScreenState::ghostOffsetSec() const { return ghostPart().offsetSec(); }

const std::optional<PracticeTake> &PracticeScreenState::ghostTake() const { return ghostPart().take(); }

VideoPlayerAdapter *PracticeScreenState::ghost() const { return ghostPart().ghost(); }

bool PracticeScreenState::ghostOn() const { return ghostPart().on(); }

// ---------------------------------------------------------------- the part

GhostPart::GhostPart(PracticeScreenState &screen)
    : screen_(screen),
      ghostCalibration_(screen, ghostTake_,
                        [this] {
                          // The offset is copied when the change is built, so a later slider move
                          // doesn't alter a save already under way. The change is applied to the
                          // stored take and touches its offset alone, leaving the other fields as
                          // stored.
                          const double offset = ghostOffsetSec_;
                          return [offset](const PracticeTake &stored) {
                            PracticeTake::Changes changes;
                            changes.manualOffsetSec = offset;
                            return stored.copyWith(changes);
                          };
                        }),
      sync_(screen) {}

GhostPart::~GhostPart() = default;

milliseconds GhostPart::position(milliseconds reference) const {
  return followerPosition(ghostTake_, ghostOffsetSec_, reference);
}

double GhostPart::speed() const { return followerSpeed(screen_.referenceSpeed(), ghostTake_); }

std::optional<PracticeTake> GhostPart::resolveTake() const {
  const FollowPart &follow = screen_.followPart();
  // The path held by the follow part wins over the one kept in the pack.
  const std::optional<QString> path = follow.lastPath() ? follow.lastPath()
                                      : screen_.pack_   ? screen_.pack_->lastFollowRecordingPath()
                                                        : std::nullopt;
  // Without a last recording there is no ghost take, even if the list of takes is not empty.
  if (!path || path->isEmpty()) return std::nullopt;
  for (const PracticeTake &take : follow.takes()) {
    if (take.videoPath() == *path) return take;
  }
  // No take has the last path, so the first of the list stands in, and its video is then shown
  // rather than the last path's.
  if (!follow.takes().isEmpty()) return follow.takes().front();
  if (!screen_.pack_) return std::nullopt;
  // A recording with no stored take gets one built on the spot: speed 1.0 and alignment marked
  // unknown, with the current offset carried over.
  const DancePack &pack = *screen_.pack_;
  PracticeTake::Fields fields;
  fields.id = placeholderId(pack.id());
  fields.packId = pack.id();
  fields.videoPath = *path;
  fields.referencePath = pack.videoPath();
  fields.createdAt = LocalDateTime::now();
  fields.referenceSpeed = 1.0;
  fields.referenceMirrored = pack.mirrorDefault();
  fields.selfieMirrored = true;
  fields.alignmentKnown = false;
  fields.manualOffsetSec = ghostOffsetSec_;
  return PracticeTake(fields);
}

// The ghost's own factory, else a player like the comparison's.
std::unique_ptr<VideoPlayerAdapter> GhostPart::makePlayer() const {
  if (screen_.deps_.ghostPlayerFactory) return screen_.deps_.ghostPlayerFactory();
  return screen_.comparePart().makePlayer();
}

void GhostPart::forgetTake(const QString &takeId) {
  // Deleting any other take leaves the ghost running. For its own take, the player is moved out
  // first, which leaves ghost_ null.
  if (!ghostTake_ || ghostTake_->id() != takeId) return;
  releasePlayerLater(std::move(ghost_));
  ghostTake_.reset();
  ghostOn_ = false;
}

// Moving out of ghost_ leaves it null at once, while the release itself runs on without being
// awaited.
void GhostPart::releasePlayer() { runDetached(releaseDetached(std::move(ghost_)), "releasing the ghost player"); }

QCoro::Task<void> GhostPart::toggle() {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  if (ghostOn_) {
    // An offset still waiting for its timed save is written now. This must come before ghostTake_
    // is reset, as the calibration works on that very take.
    if (ghostCalibration_.pending()) {
      ghostCalibration_.cancel();
      auto saving = ghostCalibration_.persistNow();
      co_await saving;
      if (life.gone()) co_return;
    }
    // The player leaves the member and all ghost state is cleared before the slow release is
    // awaited, so the rebuild already shows the ghost as off.
    std::unique_ptr<VideoPlayerAdapter> old = std::move(ghost_);
    ghostTake_.reset();
    ghostDrift_.end();
    ghostOn_ = false;
    screen_.rebuild();
    auto releasing = releaseDetached(std::move(old));
    co_await releasing;
    if (life.gone()) co_return;
    screen_.flash(QStringLiteral("Ghost 已关"));
    co_return;
  }

  // A failed read is only logged; the ghost can still be resolved from the takes already held or
  // from the last path.
  try {
    auto loading = screen_.followPart().loadTakes();
    co_await loading;
  } catch (...) {
    logFailure("reading the takes for the ghost", std::current_exception());
  }
  // Checked again after the wait: another toggle may have switched the ghost on in the meantime,
  // and this one then gives way.
  if (life.gone() || ghostOn_) co_return;
  const std::optional<PracticeTake> take = resolveTake();
  std::optional<QString> path;
  if (take) {
    path = take->videoPath();
  } else if (screen_.followPart().lastPath()) {
    path = screen_.followPart().lastPath();
  } else if (screen_.pack_) {
    path = screen_.pack_->lastFollowRecordingPath();
  }
  bool present = false;
  if (take && path) {
    auto checking = fileExists(*path);
    present = co_await checking;
    if (life.gone()) co_return;
  }
  if (!present) {
    if (screen_.deps_.prompts) {
      screen_.deps_.prompts->notify(QStringLiteral("Ghost 需要先有一条跟拍录像（跟拍 → 录制）"));
    }
    co_return;
  }

  // The player stays in this local until every step has succeeded, so softSync() and the view
  // don't meet a half-opened ghost through ghost_.
  std::unique_ptr<VideoPlayerAdapter> player = makePlayer();
  std::exception_ptr failure;
  try {
    auto opening = player->open(*path);
    co_await opening;
    // Throws rather than returns, so that a screen closed during the open takes the same path as a
    // failure and the player gets released.
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    auto muting = player->setMuted(true);
    co_await muting;
    // Take and offset come first because speed() and position() below read them. A stored offset
    // of 2.6 is brought to 2.0.
    ghostTake_ = take;
    ghostOffsetSec_ = std::clamp(take->manualOffsetSec(), -2.0, 2.0);
    auto speeding = player->setSpeed(speed());
    co_await speeding;
    // The mapped position can lie outside the ghost's video, for example before its start; the
    // seek then goes to the nearest end.
    auto seeking = player->seek(clampTo(position(milliseconds(screen_.positionMs())), player->duration()));
    co_await seeking;
    if (life.gone()) throw StateError(QStringLiteral("练习已关闭"));
    if (screen_.playingNow()) {
      auto starting = player->play();
      co_await starting;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // On a closed screen only the local player is released and no member is touched. Otherwise the
  // take set above is withdrawn, and the user is told why.
  if (failure || life.gone()) {
    runDetached(releaseDetached(std::move(player)), "releasing a ghost player that failed");
    if (life.gone()) co_return;
    ghostTake_.reset();
    logFailure("opening the ghost", failure);
    if (screen_.deps_.prompts) {
      screen_.deps_.prompts->notify(QStringLiteral("Ghost 无法打开：") + failureText(failure));
    }
    co_return;
  }
  // The player is in place before the flag and both before rebuild(), as the page reads them
  // together.
  ghost_ = std::move(player);
  ghostOn_ = true;
  screen_.rebuild();
  screen_.bumpTransport();
  screen_.flash(QStringLiteral("实验叠影已开（难对齐属正常；对照请优先用「并排」）"));
}

void GhostPart::softSync() {
  // Does nothing during a transport operation or a loop's return, or without an initialized ghost.
  if (screen_.transportBusy() || screen_.loopReturning() || !ghostOn_ || !ghost_ || !ghost_->isInitialized()) {
    return;
  }
  const bool referencePlaying = screen_.primary_->isPlaying();
  // Only a follower inside its own video is started; out of range it stays paused.
  const milliseconds target = position(screen_.primary_->position());
  // With the ghost 10 s long, a target of -500 ms or 10.2 s is out of range: the ghost is paused
  // and drift is left alone until the reference brings the target back inside.
  const bool inRange = target >= 0ms && target <= ghost_->duration();
  if (!inRange) {
    if (ghost_->isPlaying()) runDetached(ghost_->pause(), "pausing the ghost out of range");
    return;
  }
  if (referencePlaying && !ghost_->isPlaying()) {
    runDetached(ghost_->play(), "starting the ghost");
  } else if (!referencePlaying && ghost_->isPlaying()) {
    runDetached(ghost_->pause(), "pausing the ghost");
  }
  // Play and pause are matched even during a seek, but no second correction is started on top of
  // one.
  if (ghostDrift_.seeking()) return;
  const PracticeTimers::TimePoint now = screen_.timers_->now();
  if (!ghostDrift_.mayCorrect(referencePlaying, now)) return;
  // The player is passed as a getter, so the correction looks up ghost_ when it needs it and sees
  // null once the ghost has been switched off.
  sync_.correctDrift(ghostDrift_,
                     FollowerSync::Follower{[this] { return ghost_.get(); },
                                            [this](milliseconds r) { return position(r); }},
                     referencePlaying, now, "ghost drift correction");
}

QCoro::Task<void> GhostPart::applyOffset(double offsetSec) {
  const auto life = screen_.life();
  try {
    if (!screen_.mounted_) co_return;
    // Limited to two seconds either way: -3 becomes -2. It is stored even while no player exists.
    ghostOffsetSec_ = std::clamp(offsetSec, -2.0, 2.0);
    if (ghost_) {
      const milliseconds target = position(screen_.primary_->position());
      // Marks the seek as running, so that softSync() doesn't correct drift against it; end()
      // below lifts this.
      ghostDrift_.begin(screen_.timers_->now());
      std::exception_ptr failure;
      try {
        auto seeking = ghost_->seek(clampTo(target, ghost_->duration()));
        co_await seeking;
      } catch (...) {
        // The error is held back so that end() runs after a failed seek too; without it the
        // corrector would stay in its seeking state.
        failure = std::current_exception();
      }
      // Returns before any member is touched if the screen was destroyed during the wait. The
      // gone() check comes later, once end() has been called.
      if (life.destroyed()) co_return;
      ghostDrift_.end();
      if (failure) logFailure("seeking the ghost to its offset", failure);
    }
    if (life.gone()) co_return;
    // Reached after a failed seek as well: the chosen offset is still saved and shown.
    ghostCalibration_.schedule();
    screen_.rebuild();
    screen_.bumpTransport();
  } catch (...) {
    if (!life.destroyed()) logFailure("ghost offset", std::current_exception());
  }
}
