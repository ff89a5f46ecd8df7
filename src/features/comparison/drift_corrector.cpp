#include "features/comparison/drift_corrector.h"

using namespace std::chrono_literals;

DriftCorrector::Policy DriftCorrector::comparisonPolicy() { return Policy{120, 600ms, std::nullopt, true}; }

DriftCorrector::Policy DriftCorrector::ghostPolicy() { return Policy{120, 400ms, 120ms, false}; }

bool DriftCorrector::shouldCorrect(std::int64_t driftMs, bool referencePlaying, TimePoint now) const {
  if (seeking_ || driftMs <= policy_.thresholdMs) return false;
  if (!referencePlaying && !policy_.pausedInterval) return false;
  if (!last_) return true;
  const auto interval = referencePlaying ? policy_.playingInterval : *policy_.pausedInterval;
  const auto since = now - *last_;
  return policy_.intervalInclusive ? since >= interval : since > interval;
}

void DriftCorrector::begin(TimePoint now) {
  seeking_ = true;
  last_ = now;
}
