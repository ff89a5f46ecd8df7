/*
 * Gates correction seeks by drift and elapsed time: begin() blocks new ones until end() or
 * dismiss(), and landed() tunes the lead that correctionTarget() adds while playing.
 */
#include "features/practice_screen/compare/drift_corrector.h"

#include <algorithm>

using namespace std::chrono_literals;

DriftCorrector::Policy DriftCorrector::comparisonPolicy() { return Policy{120, 600ms, std::nullopt, true}; }

DriftCorrector::Policy DriftCorrector::ghostPolicy() { return Policy{120, 400ms, 120ms, false}; }

bool DriftCorrector::shouldCorrect(std::int64_t driftMs, bool referencePlaying, TimePoint now) const {
  return exceedsThreshold(driftMs) && mayCorrect(referencePlaying, now);
}

bool DriftCorrector::mayCorrect(bool referencePlaying, TimePoint now) const {
  if (seeking_) return false;
  // Must precede the choice of interval below, which dereferences pausedInterval unchecked.
  if (!referencePlaying && !policy_.pausedInterval) return false;
  if (!last_) return true;
  const auto interval = referencePlaying ? policy_.playingInterval : *policy_.pausedInterval;
  const auto since = now - *last_;
  return policy_.intervalInclusive ? since >= interval : since > interval;
}

std::int64_t DriftCorrector::correctionTarget(std::int64_t targetMs, bool referencePlaying) const {
  // A paused follower shows the frame it is sent to.
  return referencePlaying ? targetMs + leadMs_ : targetMs;
}

void DriftCorrector::landed(std::int64_t behindMs) {
  // From a lead of 200, landing 90 behind stops at 250; landing 300 ahead then gives 0.
  leadMs_ = std::clamp<std::int64_t>(leadMs_ + behindMs, 0, kMaxLeadMs);
}

void DriftCorrector::begin(TimePoint now) {
  seeking_ = true;
  beforeLast_ = last_;
  last_ = now;
}

void DriftCorrector::dismiss() {
  seeking_ = false;
  // Undoes one begin() only; after the very first, last_ is empty again and no interval delays the
  // next correction.
  last_ = beforeLast_;
}
