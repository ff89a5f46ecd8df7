#pragma once
// Starts, stops and sets the speed of the practice screen's players together: the
// reference (primary), the comparison and the ghost overlay. Followers are seeked
// to the positions matching the reference and started in the same step; every
// step is abandoned when the caller's continuation check turns false. In solo mode
// the gapless loop is prepared before the reference plays. No state of its own.
#include <chrono>
#include <functional>

#include <QCoroTask>

#include "features/playback/media_player_controller.h"
#include "features/practice_screen/transport/practice_session.h"

class PlaybackCoordinator {
 public:
  // Where a follower belongs for a reference position.
  using PositionMap = std::function<std::chrono::milliseconds(std::chrono::milliseconds)>;

  struct PlayOptions {
    PositionMap comparisonPosition{};
    PositionMap ghostPosition{};
    // The start is a return to the loop start.
    bool loopRestart = false;
    // Required when playing; false once a newer play, pause or mode change happened.
    std::function<bool()> shouldContinue{};
  };

  // The players are not owned and must outlive the call. std::invalid_argument when
  // playing without a continuation check.
  QCoro::Task<void> setPlaying(MediaPlayerController *primary, MediaPlayerController *comparison,
                               MediaPlayerController *ghost, PracticeMode mode, bool playing,
                               PlayOptions options) const;
  // Without options: only for stopping.
  QCoro::Task<void> setPlaying(MediaPlayerController *primary, MediaPlayerController *comparison,
                               MediaPlayerController *ghost, PracticeMode mode, bool playing) const;

  QCoro::Task<void> setSpeed(MediaPlayerController *primary, MediaPlayerController *comparison,
                             MediaPlayerController *ghost, double primarySpeed, double comparisonSpeed,
                             double ghostSpeed) const;
};
