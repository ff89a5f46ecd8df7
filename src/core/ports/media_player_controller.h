#pragma once
// The player as the practice screen and the playback coordinator drive it: one
// local video with play, pause, exact seek, speed and the hooks for gapless
// loops and synchronised starts. Positions and durations are media time.
#include <chrono>

#include <QCoroTask>

class MediaPlayerController {
 public:
  virtual ~MediaPlayerController() = default;

  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> pause() = 0;
  virtual QCoro::Task<void> seek(std::chrono::microseconds position) = 0;
  virtual QCoro::Task<void> setSpeed(double speed) = 0;
  // Zero while nothing is open.
  virtual std::chrono::microseconds duration() const = 0;

  // The position to start from after a pause.
  virtual QCoro::Task<std::chrono::microseconds> capturePausedPosition() = 0;
  // Prepares the gapless loop of the configured range for a start at the position;
  // false when playback goes on through the ordinary player.
  virtual QCoro::Task<bool> preparePracticePlayback(std::chrono::microseconds start) = 0;
  // A start shared with another player on one clock; false where there is none.
  virtual QCoro::Task<bool> prepareComparisonPlayback(MediaPlayerController *other,
                                                      std::chrono::microseconds position) = 0;
  // Ends a gapless loop without resuming the player.
  virtual QCoro::Task<void> endComparisonPlayback() = 0;
  virtual QCoro::Task<void> prepareSynchronizedStart(std::chrono::microseconds position) = 0;
  virtual QCoro::Task<bool> synchronizeStart(bool loopRestart, std::chrono::microseconds position) = 0;
};
