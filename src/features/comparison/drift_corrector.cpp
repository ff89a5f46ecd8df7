/*
 * Decides when a follower may be sought and how far ahead to aim, from the seeking flag, last seek
 * time and learned lead kept between calls.
 */
#include "features/comparison/drift_corrector.h"

#include <algorithm>

using namespace std::chrono_literals;

DriftCorrector::Policy DriftCorrector::comparisonPolicy() { return Policy{120, 600ms, std::nullopt, true}; }

DriftCorrector::Policy DriftCorrector::ghostPolicy() { return Policy{120, 400ms, 120ms, false}; }

bool DriftCorrector::shouldCorrect(std::int64_t driftMs, bool referencePlaying, TimePoint now) const {
  // Compared with its sign: a negative drift never triggers, nor does one equal to the threshold.
  if (seeking_ || driftMs <= policy_.thresholdMs) return false;
  if (!referencePlaying && !policy_.pausedInterval) return false;
  if (!last_) return true;
  const auto interval = referencePlaying ? policy_.playingInterval : *policy_.pausedInterval;
  const auto since = now - *last_;
  return policy_.intervalInclusive ? since >= interval : since > interval;
}

std::int64_t DriftCorrector::correctionTarget(std::int64_t targetMs, std::int64_t followerMs, bool referencePlaying) {
  // A player sent a second ahead is off for other reasons than its restart.
  constexpr std::int64_t kMaxLeadMs = 1000;
  if (!referencePlaying) {
    lastCorrectionPlaying_ = false;
    return targetMs;
  }
  // Learns only when the previous correction also aimed with a lead. From lead 0, target 5000 and
  // follower 4700 give lead 300 and aim 5300; a follower later 50 ms ahead lowers the lead to 250.
  if (lastCorrectionPlaying_) leadMs_ = std::clamp<std::int64_t>(leadMs_ + (targetMs - followerMs), 0, kMaxLeadMs);
  lastCorrectionPlaying_ = true;
  return targetMs + leadMs_;
}

void DriftCorrector::begin(TimePoint now) {
  seeking_ = true;
  // The interval runs from the start of a seek, not its end.
  last_ = now;
}
