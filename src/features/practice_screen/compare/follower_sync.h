#pragma once
// Drift corrections of a follower player (the comparison or the ghost) against the
// reference: where both are is read live, and the follower is seeked only when it lies
// beyond its corrector's tolerance.
#include <cstdint>
#include <chrono>
#include <functional>
#include <optional>

#include <QCoroTask>

#include "features/practice_screen/compare/drift_corrector.h"
#include "features/practice_screen/support/practice_timers.h"

class PracticeScreenState;
class VideoPlayerAdapter;

class FollowerSync {
 public:
  // A follower with where it belongs for a reference position; `player` gives the one on
  // screen now, which a correction checks it still is.
  struct Follower {
    std::function<VideoPlayerAdapter *()> player;
    std::function<std::chrono::milliseconds(std::chrono::milliseconds)> belongs;
  };

  explicit FollowerSync(PracticeScreenState &screen) : screen_(screen) {}
  FollowerSync(const FollowerSync &) = delete;
  FollowerSync &operator=(const FollowerSync &) = delete;

  // One correction, once `corrector` allows one; it runs detached and ends the corrector.
  void correctDrift(DriftCorrector &corrector, Follower follower, bool referencePlaying,
                    PracticeTimers::TimePoint now, const char *where);

 private:
  // Where a follower is and belongs, both read live at one moment.
  struct LiveGap {
    std::int64_t belongsMs;
    std::int64_t followerMs;
    std::int64_t behindMs() const { return belongsMs - followerMs; }
  };
  QCoro::Task<std::optional<LiveGap>> readLiveGap(const Follower &follower, VideoPlayerAdapter *player);

  PracticeScreenState &screen_;
};
