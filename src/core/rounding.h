#pragma once
// Rounding of reals to integers: to the nearest, halves away from zero. A non-finite value or
// one outside the 64-bit range has no integer; callers decide what that means for them.
#include <cmath>
#include <cstdint>
#include <optional>

inline std::optional<std::int64_t> roundToInt64(double value) {
  // 2^63 is exact as a double; every finite value below it (and from -2^63 up) fits.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || value >= kLimit || value < -kLimit) return std::nullopt;
  return static_cast<std::int64_t>(std::llround(value));
}
