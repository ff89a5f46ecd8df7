/*
 * Maps a reference position to the follower's position and derives its speed; the position is
 * computed in double milliseconds, rounded back to whole ones, and no state is kept between calls.
 */
#include "features/practice_screen/compare/follower_timing.h"

#include <cmath>
#include <limits>

#include "core/rounding.h"

using std::chrono::microseconds;
using std::chrono::milliseconds;

namespace {

// A value that roundToInt64 turns down is pinned to the int64 limit of its own sign instead of
// wrapping.
std::int64_t saturatedMs(double value) {
  const std::optional<std::int64_t> rounded = roundToInt64(value);
  if (rounded) return *rounded;
  return value < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

milliseconds followerPosition(const std::optional<PracticeTake> &take, double offsetSec, milliseconds reference) {
  // Reference 1000 ms with an offset of 0.5 s gives 1500 ms.
  if (!take) return milliseconds(saturatedMs(double(reference.count()) + offsetSec * 1000.0));
  PracticeTake::Changes changes;
  changes.manualOffsetSec = offsetSec;
  const microseconds mapped = take->copyWith(changes).mappedPosition(reference);
  return milliseconds(saturatedMs(double(mapped.count()) / 1000.0));
}

double followerSpeed(double referenceSpeed, const std::optional<PracticeTake> &take) {
  return referenceSpeed / (take ? take->referenceSpeed() : 1.0);
}
