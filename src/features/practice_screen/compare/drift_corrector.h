#pragma once
// When a follower player that drifted from where it belongs is sought back: only for a
// drift above the threshold, one correction seek at a time, and no sooner than the
// interval after the last one. The comparison corrects only while the reference plays;
// the ghost also while it is paused, more often.
//
// A player sought while playing restarts some time after the seek was asked for, so it
// lands behind the position it was sent to by about that delay, drifts out again and is
// sought again, over and over. While playing, a correction therefore aims ahead by a lead
// learned only from where the previous playing corrections landed, read once each seek
// had completed. The drift that triggers a correction never feeds the lead: it holds
// whatever happened since the last landing (a stalled machine, stale positions), not the
// restart delay.
#include <chrono>
#include <cstdint>
#include <optional>

class DriftCorrector {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A restart delay beyond this is a stall, not what the next seek will meet.
  static constexpr std::int64_t kMaxLeadMs = 250;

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
  // A correction seek could start now, should the drift exceed the threshold.
  bool mayCorrect(bool referencePlaying, TimePoint now) const;
  // A drift this large is worth a seek, leaving the interval aside.
  bool exceedsThreshold(std::int64_t driftMs) const { return driftMs > policy_.thresholdMs; }
  // Where a correction seek should aim for a follower that belongs at `targetMs`.
  std::int64_t correctionTarget(std::int64_t targetMs, bool referencePlaying) const;
  // A correction seek made while both played completed and the follower was then
  // `behindMs` behind where it belongs (negative: ahead); the next one aims that much
  // further ahead, within [0, kMaxLeadMs].
  void landed(std::int64_t behindMs);
  std::int64_t leadMs() const { return leadMs_; }
  // A seek starts (a correction or any other seek the tick must not fight).
  void begin(TimePoint now);
  // The seek ended, whatever its outcome.
  void end() { seeking_ = false; }
  // The correction begun last was not made after all (a closer look found no drift):
  // the interval runs from the one before it.
  void dismiss();
  bool seeking() const { return seeking_; }
  std::optional<TimePoint> lastCorrection() const { return last_; }
  const Policy &policy() const { return policy_; }

 private:
  Policy policy_;
  bool seeking_ = false;
  std::optional<TimePoint> last_;
  std::optional<TimePoint> beforeLast_;
  std::int64_t leadMs_ = 0;
};
