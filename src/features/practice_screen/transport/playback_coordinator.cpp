/*
 * Runs the practice players as a group by starting an operation on all of them and then waiting
 * for all to finish. Stopping simply pauses whichever players were given. Starting chooses between
 * three paths: the reference alone, reference and comparison through shared playback, or
 * separately seeked players started together. The caller's check is asked again between the
 * awaited steps, since a newer request may arrive during a wait, and a start that has become stale
 * stops there, pausing what it may have set going.
 */
#include "features/practice_screen/transport/playback_coordinator.h"

#include <exception>
#include <stdexcept>
#include <vector>

using std::chrono::milliseconds;

namespace {

// Awaits every task, all of them already started; the first failure is passed on
// once all have ended.
QCoro::Task<void> together(std::vector<QCoro::Task<void>> tasks) {
  // A failure does not cut the loop short, so no task is left running unobserved. "First" goes by
  // position in the list, not by time.
  std::exception_ptr failure;
  for (QCoro::Task<void> &task : tasks) {
    try {
      co_await task;
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// Every pause is issued before the first is awaited, so the players stop side by side. The list is
// taken by value because the coroutine outlives the call.
QCoro::Task<void> pauseAll(std::vector<MediaPlayerController *> players) {
  std::vector<QCoro::Task<void>> pausing;
  for (MediaPlayerController *player : players) pausing.push_back(player->pause());
  co_await together(std::move(pausing));
}

QCoro::Task<void> playAll(std::vector<MediaPlayerController *> players) {
  std::vector<QCoro::Task<void>> playing;
  for (MediaPlayerController *player : players) playing.push_back(player->play());
  co_await together(std::move(playing));
}

// An empty `position` means the follower uses the reference's own position.
struct Follower {
  MediaPlayerController *player;
  PlaybackCoordinator::PositionMap position;
};

QCoro::Task<void> start(MediaPlayerController *primary, MediaPlayerController *comparison,
                        MediaPlayerController *ghost, PracticeMode mode, PlaybackCoordinator::PlayOptions options) {
  const std::function<bool()> check = options.shouldContinue;
  if (!check) {
    // Thrown inside a coroutine, so the caller meets it when awaiting the task, not when calling.
    throw std::invalid_argument("shouldContinue is required when playing");
  }
  if (!check()) co_return;

  std::vector<Follower> followers;
  // The comparison follows only in compare mode, while a ghost follows in any mode.
  if (mode == PracticeMode::compare && comparison != nullptr) {
    followers.push_back({comparison, options.comparisonPosition});
  }
  if (ghost != nullptr) {
    followers.push_back({ghost, options.ghostPosition});
  }

  if (followers.empty()) {
    // Compare mode without a comparison player also gets here, but skips the preparation and just
    // plays.
    if (mode == PracticeMode::solo) {
      milliseconds p = co_await primary->capturePausedPosition();
      if (!check()) co_return;
      // At the end, playback starts over: with a duration of 30000 ms, a position of 30000 becomes
      // 0. A duration of 0 is taken as unknown and leaves the position alone.
      if (primary->duration() > milliseconds::zero() && p >= primary->duration()) {
        co_await primary->seek(milliseconds::zero());
        p = milliseconds::zero();
      }
      co_await primary->preparePracticePlayback(p);
      if (!check()) {
        co_await primary->pause();
        co_return;
      }
    }
    co_await primary->play();
    // The request may have gone stale while play() was awaited, so the player just started is
    // paused again.
    if (!check()) co_await primary->pause();
    co_return;
  }

  std::vector<MediaPlayerController *> everyone{primary};
  for (const Follower &f : followers) everyone.push_back(f.player);
  // Everyone is paused before the position is read, so the followers are lined up with a reference
  // that stands still.
  co_await pauseAll(everyone);
  if (!check()) co_return;

  milliseconds p = co_await primary->capturePausedPosition();
  if (!check()) co_return;
  if (primary->duration() > milliseconds::zero() && p >= primary->duration()) {
    p = milliseconds::zero();
    co_await primary->seek(p);
  }

  // Shared playback is tried only for exactly these two players. When it is refused, control falls
  // through to the separate start below.
  if (mode == PracticeMode::compare && ghost == nullptr && comparison != nullptr) {
    const milliseconds theirs = options.comparisonPosition ? options.comparisonPosition(p) : p;
    const bool shared = co_await primary->prepareComparisonPlayback(comparison, theirs);
    if (shared) {
      // Only the reference is told to play here. If the check fails before or after that, both
      // players are paused.
      if (check()) {
        co_await primary->play();
        if (check()) co_return;
      }
      std::vector<MediaPlayerController *> both{primary, comparison};
      co_await pauseAll(both);
      co_return;
    }
  }

  // The gapless loop is never used while followers play.
  co_await primary->endComparisonPlayback();
  co_await primary->seek(p);
  if (!check()) co_return;

  std::vector<MediaPlayerController *> started{primary};
  std::vector<QCoro::Task<void>> seeking;
  for (const Follower &f : followers) {
    const milliseconds target = f.position ? f.position(p) : p;
    // A follower with no picture for this moment stays paused and out of `started`: a map that
    // subtracts 2000 ms turns 500 into -1500, which is skipped. A target equal to the duration
    // still counts.
    if (target >= milliseconds::zero() && target <= f.player->duration()) {
      seeking.push_back(f.player->seek(target));
      started.push_back(f.player);
    }
  }
  // All seeks must be done before anyone plays, or a slow one would start late.
  co_await together(std::move(seeking));

  if (!check()) co_return;
  co_await primary->prepareSynchronizedStart(p);
  if (!check()) {
    co_await pauseAll(started);
    co_return;
  }
  co_await playAll(started);
  if (!check()) {
    co_await pauseAll(started);
    co_return;
  }
  // Comes last, once the players in `started` have been told to play from positions matching `p`.
  co_await primary->synchronizeStart(options.loopRestart, p);
}

}  // namespace

// Not a coroutine itself: it returns the helper's task, which keeps no reference to this object.
// Stopping ignores the mode, the options and the continuation check.
QCoro::Task<void> PlaybackCoordinator::setPlaying(MediaPlayerController *primary, MediaPlayerController *comparison,
                                                  MediaPlayerController *ghost, PracticeMode mode, bool playing,
                                                  PlayOptions options) const {
  if (!playing) {
    std::vector<MediaPlayerController *> players{primary};
    if (comparison != nullptr) players.push_back(comparison);
    if (ghost != nullptr) players.push_back(ghost);
    return pauseAll(std::move(players));
  }
  return start(primary, comparison, ghost, mode, std::move(options));
}

// With `playing` true the empty options lack a check, so the returned task fails with
// std::invalid_argument.
QCoro::Task<void> PlaybackCoordinator::setPlaying(MediaPlayerController *primary, MediaPlayerController *comparison,
                                                  MediaPlayerController *ghost, PracticeMode mode,
                                                  bool playing) const {
  return setPlaying(primary, comparison, ghost, mode, playing, PlayOptions{});
}

// Each player has its own speed, and absent followers are skipped. If one player fails, the others
// still get theirs before the failure is passed on.
QCoro::Task<void> PlaybackCoordinator::setSpeed(MediaPlayerController *primary, MediaPlayerController *comparison,
                                                MediaPlayerController *ghost, double primarySpeed,
                                                double comparisonSpeed, double ghostSpeed) const {
  std::vector<QCoro::Task<void>> setting;
  setting.push_back(primary->setSpeed(primarySpeed));
  if (comparison != nullptr) setting.push_back(comparison->setSpeed(comparisonSpeed));
  if (ghost != nullptr) setting.push_back(ghost->setSpeed(ghostSpeed));
  return together(std::move(setting));
}
