/*
 * Scales the source in double precision, rounds it, then adds the offset, clamping at either step.
 */
#include "core/time/time_mapping.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "core/rounding.h"

TimeMapping::TimeMapping(double scale, std::chrono::microseconds offset) : scale_(scale), offset_(offset) {
  if (!std::isfinite(scale) || !(scale > 0))
    throw std::invalid_argument("Invalid argument (scale): must be finite and positive");
}

std::chrono::microseconds TimeMapping::targetTime(std::chrono::microseconds source) const {
  using Limits = std::numeric_limits<std::int64_t>;
  const double scaled = static_cast<double>(source.count()) * scale_;
  const auto rounded = roundToInt64(scaled);
  std::int64_t sum;
  // The product alone is out of range here, so its sign picks the bound and the offset is left
  // out.
  if (!rounded) return std::chrono::microseconds(scaled > 0 ? Limits::max() : Limits::min());
  // A sum overflows only when both parts have the same sign, so one sign is enough.
  if (__builtin_add_overflow(offset_.count(), *rounded, &sum))
    return std::chrono::microseconds(*rounded > 0 ? Limits::max() : Limits::min());
  return std::chrono::microseconds(sum);
}
