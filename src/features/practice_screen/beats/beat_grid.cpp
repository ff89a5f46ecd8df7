/*
 * Converts between video positions and counts from the tempo and the place of count "1", keeping
 * no state. Each public calculation first requires beatsReady, which is what makes the later
 * dereferences of bpm and count "1" valid. The live count and count jumps work in doubles, while
 * stepping between eights uses integers with overflow checks.
 */
#include "features/practice_screen/beats/beat_grid.h"

#include <algorithm>
#include <cmath>

#include "core/rounding.h"

namespace {

// r = position - count "1", none when it does not fit.
std::optional<std::int64_t> sinceCount1(const PackBeats &beats, std::int64_t positionMs) {
  std::int64_t r = 0;
  if (__builtin_sub_overflow(positionMs, *beats.count1Ms(), &r)) return std::nullopt;
  return r;
}

// Reals this large have no fractional part and no meaningful count.
constexpr double kMaxExactReal = 9007199254740992.0;  // 2^53

}  // namespace

bool beatsReady(const PackBeats &beats) {
  return beats.bpm() && std::isfinite(*beats.bpm()) && *beats.bpm() > 0 && beats.count1Ms().has_value();
}

std::optional<LiveCount> liveCountAt(const PackBeats &beats, std::int64_t positionMs, bool showHalfCounts) {
  if (!beatsReady(beats)) return std::nullopt;
  const std::optional<std::int64_t> r = sinceCount1(beats, positionMs);
  if (!r || *r < 0) return std::nullopt;
  // Beats elapsed since count "1". At 120 bpm a beat lasts 500 ms, so 5300 ms gives b = 10.6 and k
  // = 10; 10 mod 8 is 2, which is beat 3, and the remainder 0.6 makes it a half count when those
  // are shown.
  const double b = double(*r) / (60000.0 / *beats.bpm());
  if (!std::isfinite(b) || b >= kMaxExactReal) return std::nullopt;
  const double k = std::floor(b);
  LiveCount count;
  count.beat = int(std::fmod(k, 8.0)) + 1;
  count.half = showHalfCounts && (b - k) >= 0.55;
  return count;
}

std::optional<std::int64_t> countSeekTarget(const PackBeats &beats, std::int64_t positionMs, int beat, bool half) {
  if (!beatsReady(beats) || beat < 1 || beat > 8) return std::nullopt;
  const double l = 60000.0 / *beats.bpm();
  // In reals: a count "1" far outside the video cannot overflow the difference.
  const double r = double(positionMs) - double(*beats.count1Ms());
  // Index of the eight being played. At 120 bpm with count "1" at 1000, position 6300 gives
  // floor(5300 / 4000) = 1, and beat 3 with half lands on 1000 + 4000 + 2.5 * 500 = 6250.
  const double i = r < 0 ? 0.0 : std::floor(r / (8 * l));
  const double t = double(*beats.count1Ms()) + i * (8 * l) + (beat - 1 + (half ? 0.5 : 0.0)) * l;
  // Has to come before the clamp: fmax ignores a NaN operand and would turn it into a seek to 0.
  if (std::isnan(t)) return std::nullopt;
  // Clamp as a real first: the rounding below then always fits.
  const double clamped = std::fmin(std::fmax(t, 0.0), double(kMaxCountSeekMs));
  return roundToInt64(clamped);
}

std::optional<EightWindow> steppedEight(const PackBeats &beats, std::int64_t positionMs, int delta) {
  if (!beatsReady(beats) || delta == 0) return std::nullopt;
  const std::optional<std::chrono::milliseconds> window = beats.eightCountDuration();
  if (!window || window->count() <= 0) return std::nullopt;
  const std::int64_t w = window->count();
  const std::optional<std::int64_t> r = sinceCount1(beats, positionMs);
  if (!r) return std::nullopt;
  // A position before count "1" is treated as lying in the first eight, so a step of 1 from there
  // leads to index 1 and a step of -1 stays at 0.
  std::int64_t i = *r < 0 ? 0 : *r / w;
  i = std::clamp<std::int64_t>(i + delta, 0, kMaxEightIndex);
  std::int64_t offset = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  // The end is computed only to prove that it fits, so endMs() on the returned window cannot
  // overflow.
  if (__builtin_mul_overflow(w, i, &offset) || __builtin_add_overflow(*beats.count1Ms(), offset, &start) ||
      __builtin_add_overflow(start, w, &end)) {
    return std::nullopt;
  }
  return EightWindow{i, start, w};
}

std::optional<EightWindow> firstEight(const PackBeats &beats) {
  if (!beatsReady(beats)) return std::nullopt;
  const std::optional<std::chrono::milliseconds> window = beats.eightCountDuration();
  if (!window || window->count() <= 0) return std::nullopt;
  std::int64_t end = 0;
  if (__builtin_add_overflow(*beats.count1Ms(), window->count(), &end)) return std::nullopt;
  return EightWindow{0, *beats.count1Ms(), window->count()};
}
