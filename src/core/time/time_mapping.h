#pragma once
// A linear map between two clocks: target = offset + source x scale (rounded to microseconds).
#include <chrono>

class TimeMapping {
 public:
  // std::invalid_argument "Invalid argument (scale): must be finite and positive" otherwise.
  TimeMapping(double scale, std::chrono::microseconds offset);

  double scale() const { return scale_; }
  std::chrono::microseconds offset() const { return offset_; }

  // Halves round away from zero; a result beyond the 64-bit range is clamped to it.
  std::chrono::microseconds targetTime(std::chrono::microseconds source) const;

  bool operator==(const TimeMapping &) const = default;

 private:
  double scale_;
  std::chrono::microseconds offset_;
};
