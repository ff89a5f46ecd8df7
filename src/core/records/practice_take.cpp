#include "core/records/practice_take.h"

#include <cmath>
#include <stdexcept>

#include "core/file_name_id.h"
#include "core/rounding.h"

namespace {

[[noreturn]] void invalid() { throw std::invalid_argument("Invalid take metadata"); }

}  // namespace

PracticeTake::PracticeTake(Fields fields) : f_(std::move(fields)) {
  if (!isFileNameId(f_.id) || f_.referenceStartMs < 0 || f_.referenceEndMs < f_.referenceStartMs ||
      !std::isfinite(f_.referenceSpeed) || !(f_.referenceSpeed > 0) || !std::isfinite(f_.manualOffsetSec))
    invalid();
  if (f_.alignment && !(std::abs(f_.alignment->referenceSpeed() - f_.referenceSpeed) <= 0.001)) invalid();
  // Values that a hostile index could hold beyond the 64-bit range make the take invalid here
  // rather than misbehave later.
  if (!std::isfinite(1.0 / f_.referenceSpeed)) invalid();
  const auto base = roundToInt64(static_cast<double>(-f_.referenceStartMs) * 1000.0 / f_.referenceSpeed);
  const auto manual = roundToInt64(f_.manualOffsetSec * 1000.0);
  if (!base || !manual) invalid();
  if (__builtin_mul_overflow(*manual, std::int64_t{1000}, &manualOffsetUs_)) invalid();
  if (f_.alignment) {
    std::int64_t startUs;
    if (__builtin_mul_overflow(f_.referenceStartMs, std::int64_t{1000}, &startUs)) invalid();
    try {
      automaticOffsetUs_ = f_.alignment->offsetFor(startUs);
    } catch (const std::invalid_argument &) {
      invalid();
    }
  }
  if (__builtin_add_overflow(*base, automaticOffsetUs_, &mappingOffsetUs_)) invalid();
}

PracticeTake PracticeTake::copyWith(const Changes &c) const {
  Fields f = f_;
  if (c.alignment) f.alignment = c.alignment;
  if (c.alignmentEstimated) f.alignmentEstimated = *c.alignmentEstimated;
  if (c.manualOffsetSec) f.manualOffsetSec = *c.manualOffsetSec;
  if (c.referenceEndMs) f.referenceEndMs = *c.referenceEndMs;
  if (c.referenceMirrored) f.referenceMirrored = *c.referenceMirrored;
  if (c.referencePath) f.referencePath = *c.referencePath;
  if (c.selfieMirrored) f.selfieMirrored = *c.selfieMirrored;
  if (c.videoPath) f.videoPath = *c.videoPath;
  return PracticeTake(std::move(f));
}

std::int64_t PracticeTake::automaticOffsetUs() const { return automaticOffsetUs_; }

TimeMapping PracticeTake::mapping() const {
  return TimeMapping(1.0 / f_.referenceSpeed, std::chrono::microseconds(mappingOffsetUs_));
}

std::chrono::microseconds PracticeTake::mappedPosition(std::chrono::microseconds referencePosition) const {
  const std::chrono::microseconds q = f_.alignmentKnown ? mapping().targetTime(referencePosition) : referencePosition;
  std::int64_t result;
  if (__builtin_add_overflow(q.count(), manualOffsetUs_, &result))
    return std::chrono::microseconds(manualOffsetUs_ > 0 ? INT64_MAX : INT64_MIN);
  return std::chrono::microseconds(result);
}
