/*
 * Checks and stores one correlation between host time and reference position, converts it to and
 * from JSON, and maps reference positions to take-file times. fromJson ends in the constructor, so
 * loaded values meet the same checks as values built in code, and offsetFor can rely on a finite,
 * positive speed.
 */
#include "core/time/recording_alignment.h"

#include <cmath>
#include <stdexcept>

#include "core/json/json_reader.h"
#include "core/rounding.h"

RecordingAlignment::RecordingAlignment(Fields fields) : f_(fields) {
  if (!(f_.captureHostUs > 0 && f_.fileFirstFrameUs >= 0 && f_.sampleHostUs >= f_.captureHostUs &&
        std::isfinite(f_.referenceSpeed) && f_.referenceSpeed > 0 && f_.displayHostUs > 0))
    throw std::invalid_argument("Invalid recording clock correlation");
  // Both host times are positive, so their difference cannot overflow.
  const auto advance = roundToInt64(static_cast<double>(f_.sampleHostUs - f_.captureHostUs) * f_.referenceSpeed);
  // An advance without a 64-bit value counts as inconsistent, and && keeps it from being
  // dereferenced.
  const bool consistent =
      advance && [&] {
        // Reference positions have no range check, so the sum may need more than 64 bits. From
        // 5,000,000, two host seconds at speed 0.5 predict 6,000,000; a sample at 6,002,000 passes
        // and one at 6,002,001 does not.
        const __int128 predicted = static_cast<__int128>(f_.referenceAtCaptureUs) + *advance;
        const __int128 gap = predicted - f_.sampleReferenceUs;
        return gap <= 2000 && gap >= -2000;
      }();
  if (!consistent) throw std::invalid_argument("Reference timebase changed during correlation");
}

RecordingAlignment RecordingAlignment::fromJson(const Json &json) {
  const JsonObjectReader r(json, "alignment");
  const Json *version = r.find("version");
  if (!version || !version->is_number_integer() || version->get<std::int64_t>() != 1)
    throw std::invalid_argument("Unknown recording clock version");
  Fields f;
  f.captureHostUs = r.integer("captureHostUs");
  f.fileFirstFrameUs = r.integer("fileFirstFrameUs");
  f.referenceAtCaptureUs = r.integer("referenceAtCaptureUs");
  f.referenceSpeed = r.number("referenceSpeed");
  f.sampleHostUs = r.integer("sampleHostUs");
  f.sampleReferenceUs = r.integer("sampleReferenceUs");
  f.displayPositionUs = r.integer("displayPositionUs");
  f.displayHostUs = r.integer("displayHostUs");
  return RecordingAlignment(f);
}

Json RecordingAlignment::toJson() const {
  Json o = Json::object();
  o["version"] = 1;
  // Written for readers of the JSON; fromJson does not look at it.
  o["method"] = "avcapture-host-to-avplayer-timebase";
  o["captureHostUs"] = f_.captureHostUs;
  o["fileFirstFrameUs"] = f_.fileFirstFrameUs;
  o["referenceAtCaptureUs"] = f_.referenceAtCaptureUs;
  o["referenceSpeed"] = jsonReal(f_.referenceSpeed);
  o["sampleHostUs"] = f_.sampleHostUs;
  o["sampleReferenceUs"] = f_.sampleReferenceUs;
  o["displayPositionUs"] = f_.displayPositionUs;
  o["displayHostUs"] = f_.displayHostUs;
  return o;
}

std::int64_t RecordingAlignment::offsetFor(std::int64_t referenceUs) const {
  // Negative for positions before the capture start; the difference of two 64-bit values can need
  // a 65th bit.
  const __int128 elapsed = static_cast<__int128>(referenceUs) - f_.referenceAtCaptureUs;
  const auto scaled = roundToInt64(static_cast<double>(elapsed) / f_.referenceSpeed);
  std::int64_t result;
  // With the first frame at 40,000, the capture at reference 1,000,000 and speed 0.5, reference
  // 2,000,000 maps to 40,000 + 2,000,000 = 2,040,000.
  if (!scaled || __builtin_add_overflow(f_.fileFirstFrameUs, *scaled, &result))
    throw std::invalid_argument("Invalid recording clock correlation");
  return result;
}
