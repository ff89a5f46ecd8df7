#pragma once
// Eight-count arithmetic over a pack's beats. Two eight lengths are in use and never
// swapped: the live count and jumps to a count use the real 8 x 60000 / bpm, the
// eight-count loop and stepping between eights use the whole-ms eight window
// (PackBeats::eightCountDuration). Every function answers none rather than convert a
// value that does not fit, so beats from a file or an old index cannot overflow here.
#include <cstdint>
#include <optional>

#include "core/records/pack_beats.h"

// bpm set and above 0, count "1" set.
bool beatsReady(const PackBeats &beats);

struct LiveCount {
  int beat = 1;       // 1..8
  bool half = false;  // the second part ("an") of the beat, from 0.55 of it on
  bool operator==(const LiveCount &) const = default;
};

// The count at `positionMs`; none before count "1" or without beats.
std::optional<LiveCount> liveCountAt(const PackBeats &beats, std::int64_t positionMs, bool showHalfCounts);

// Positions are clamped into this range before they reach a player.
inline constexpr std::int64_t kMaxCountSeekMs = 1073741824;

// Where beat 1..8 (or its "an") of the eight being played lies; from before count "1"
// the first eight. None without beats or for a beat outside 1..8.
std::optional<std::int64_t> countSeekTarget(const PackBeats &beats, std::int64_t positionMs, int beat, bool half);

inline constexpr std::int64_t kMaxEightIndex = 100000;

// One eight for the loop and for stepping: index 0 starts at count "1".
struct EightWindow {
  std::int64_t index = 0;
  std::int64_t startMs = 0;
  std::int64_t lengthMs = 0;
  std::int64_t endMs() const { return startMs + lengthMs; }
  bool operator==(const EightWindow &) const = default;
};

// The eight `delta` eights from the one being played (index clamped to 0..100000).
// None without beats, for delta 0, or when the window has no whole-ms length.
std::optional<EightWindow> steppedEight(const PackBeats &beats, std::int64_t positionMs, int delta);
// The first eight, from count "1".
std::optional<EightWindow> firstEight(const PackBeats &beats);
