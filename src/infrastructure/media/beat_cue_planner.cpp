/*
 * Compares each playback position with the one before to tell steady play from a jump or a stall,
 * then hands out the beats that are due soon. Calls to update() build on each other through the
 * stored last sample and the last beat sent, so a beat goes out once per revision. A jump, a
 * change of inputs or a stop raises the revision, which lets a receiver tell new batches from
 * outdated ones.
 */
#include "infrastructure/media/beat_cue_planner.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kLookAheadMs = 250.0;
constexpr double kLateToleranceMs = 60.0;
constexpr double kMinDelayMs = 12.0;
constexpr double kStallMs = 200.0;
constexpr size_t kMaxEvents = 8;
}  // namespace

QVariantMap BeatCueEvent::toMap() const {
  return {{QStringLiteral("index"), QVariant::fromValue<qlonglong>(index)},
          {QStringLiteral("delayMs"), delayMs},
          {QStringLiteral("accent"), accent()}};
}

BeatCueBatch BeatCuePlanner::stop() {
  ++revision_;
  lastPositionMs_.reset();
  lastNowMs_.reset();
  lastMoveMs_.reset();
  lastInputs_.reset();
  active_ = false;
  lastIndex_ = -1;
  return BeatCueBatch{revision_, {}, true};
}

std::optional<BeatCueBatch> BeatCuePlanner::update(std::optional<double> bpm, std::optional<int64_t> count1Ms,
                                                   std::optional<int64_t> loopEndMs,
                                                   std::optional<int64_t> loopStartMs, int64_t positionMs,
                                                   double nowMs, double speed) {
  const bool valid = bpm && std::isfinite(*bpm) && *bpm >= 20.0 && *bpm <= 300.0 && count1Ms &&
                     std::isfinite(speed) && speed >= 0.1 && speed <= 3.0 && positionMs >= 0;
  if (!valid) {
    // Without an earlier sample there is nothing to stop, so a run of invalid input yields at most
    // one stop batch.
    if (!lastPositionMs_) {
      return std::nullopt;
    }
    return stop();
  }

  const double elapsed = lastNowMs_ ? std::max(0.0, nowMs - *lastNowMs_) : 0.0;
  const int64_t moved = lastPositionMs_ ? positionMs - *lastPositionMs_ : 0;
  const bool wrapped = lastPositionMs_ && moved < 0 && loopStartMs && loopEndMs && *loopStartMs <= positionMs &&
                       positionMs < *loopEndMs;

  const Inputs inputs{*bpm, *count1Ms, speed, loopStartMs, loopEndMs};
  bool jump = false;
  if (lastPositionMs_) {
    if (moved < 0) {
      jump = true;
    } else {
      const double expected = elapsed * speed;
      // After 100 ms at speed 1, a move of 0 to 260 ms passes as steady; after 1000 ms the range
      // is 400 to 1600.
      jump = std::abs(static_cast<double>(moved) - expected) > std::max(160.0, 0.6 * expected);
    }
  }
  if (!lastInputs_ || !(*lastInputs_ == inputs)) {
    jump = true;
  }

  if (jump) {
    ++revision_;
    lastIndex_ = -1;
    // A loop wrap keeps the cues flowing at once; after a seek or a first sample the position must
    // first be seen moving forward.
    active_ = wrapped;
    lastMoveMs_ = nowMs;
  } else if (moved > 0) {
    active_ = true;
    lastMoveMs_ = nowMs;
  }

  lastPositionMs_ = positionMs;
  lastNowMs_ = nowMs;
  lastInputs_ = inputs;

  if (lastMoveMs_ && nowMs - *lastMoveMs_ > kStallMs) {
    return stop();
  }

  if (!active_) {
    if (jump) {
      return BeatCueBatch{revision_, {}, true};
    }
    return std::nullopt;
  }

  const double beat = 60000.0 / *bpm;
  const double u = static_cast<double>(positionMs - *count1Ms) / beat;
  int64_t i = std::max<int64_t>(static_cast<int64_t>(std::ceil(u)), 0);
  const double floorU = std::floor(u);
  // At 120 bpm with count one at 1000, position 1540 is 40 ms past beat 1, so beat 1 is still
  // sent, its delay raised from -40 to 12.
  if (floorU >= 0 && (static_cast<double>(positionMs) - (static_cast<double>(*count1Ms) + floorU * beat)) / speed <=
                         kLateToleranceMs) {
    i = static_cast<int64_t>(floorU);
  }

  std::vector<BeatCueEvent> events;
  while (events.size() < kMaxEvents) {
    const double t = static_cast<double>(*count1Ms) + static_cast<double>(i) * beat;
    const double delay = (t - static_cast<double>(positionMs)) / speed;
    if (delay > kLookAheadMs || (loopEndMs && t >= static_cast<double>(*loopEndMs))) {
      break;
    }
    if (i > lastIndex_ && delay >= -kLateToleranceMs) {
      events.push_back(BeatCueEvent{i, std::max(kMinDelayMs, delay)});
      lastIndex_ = i;
    }
    ++i;
  }

  // A jump is reported even without beats, because its revision is new.
  if (events.empty() && !jump) {
    return std::nullopt;
  }
  return BeatCueBatch{revision_, std::move(events), false};
}
