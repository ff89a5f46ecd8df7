#pragma once
// When a follower player that drifted from where it belongs is sought back: only for a
// drift above the threshold, one correction seek at a time, and no sooner than the
// interval after the last one. The comparison corrects only while the reference plays;
// the ghost also while it is paused, more often.
//
// A player sought while playing restarts some time after the seek was asked for, so it
// lands behind the position it was sent to by about that delay, drifts out again and is
// sought again, over and over. While playing, a correction therefore aims ahead by a lead
// learned from the previous corrections: what one left behind is added to the next one's
// lead (and what it overshot is taken off).
#include <chrono>
#include <cstdint>
#include <optional>

class DriftCorrector {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  struct Policy {
    std::int64_t thresholdMs = 120;
    std::chrono::milliseconds playingInterval{600};
    // No correction while the reference is paused when unset.
    std::optional<std::chrono::milliseconds> pausedInterval;
    // The interval counts as passed when reached (else only once exceeded).
    bool intervalInclusive = true;
  };

  // 120 ms, at least 600 ms apart, only while playing.
  static Policy comparisonPolicy();
  // 120 ms, more than 400 ms apart while playing and 120 ms while paused.
  static Policy ghostPolicy();

  explicit DriftCorrector(Policy policy) : policy_(policy) {}

  // A correction seek should start now.
  bool shouldCorrect(std::int64_t driftMs, bool referencePlaying, TimePoint now) const;
  // Where a correction seek should aim for a follower at `followerMs` that belongs at
  // `targetMs`; call once per correction, just before begin().
  std::int64_t correctionTarget(std::int64_t targetMs, std::int64_t followerMs, bool referencePlaying);
  std::int64_t leadMs() const { return leadMs_; }
  // A seek starts (a correction or any other seek the tick must not fight).
  void begin(TimePoint now);
  // The seek ended, whatever its outcome.
  void end() { seeking_ = false; }
  bool seeking() const { return seeking_; }
  std::optional<TimePoint> lastCorrection() const { return last_; }
  const Policy &policy() const { return policy_; }

 private:
  Policy policy_;
  bool seeking_ = false;
  std::optional<TimePoint> last_;
  std::int64_t leadMs_ = 0;
  bool lastCorrectionPlaying_ = false;
};
