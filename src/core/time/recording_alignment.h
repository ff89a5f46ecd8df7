#pragma once
// Version 1 of the correlation between the capture's host clock and the reference player's
// clock, all times in microseconds.
#include <cstdint>

#include "core/json/json.h"

class RecordingAlignment {
 public:
  struct Fields {
    std::int64_t captureHostUs = 0;         // host time when capture started
    std::int64_t fileFirstFrameUs = 0;      // time of the first frame in the take file
    std::int64_t referenceAtCaptureUs = 0;  // reference position at capture start
    std::int64_t sampleHostUs = 0;          // a later sample: host time ...
    std::int64_t sampleReferenceUs = 0;     // ... and reference position
    std::int64_t displayPositionUs = 0;     // a displayed position ...
    std::int64_t displayHostUs = 0;         // ... and its host time
    double referenceSpeed = 1.0;
    bool operator==(const Fields &) const = default;
  };

  // std::invalid_argument "Invalid recording clock correlation" for values out of range, then
  // "Reference timebase changed during correlation" when the sample lies more than 2000 us
  // from the position predicted from the capture start.
  explicit RecordingAlignment(Fields fields);

  // "version" must be 1 (std::invalid_argument "Unknown recording clock version"); the eight
  // value keys are required (JsonReadError).
  static RecordingAlignment fromJson(const Json &json);
  Json toJson() const;

  // Take-file time of reference time referenceUs: fileFirstFrameUs plus the rounded elapsed
  // reference time divided by the speed. std::invalid_argument "Invalid recording clock
  // correlation" when the result has no 64-bit value.
  std::int64_t offsetFor(std::int64_t referenceUs) const;

  const Fields &fields() const { return f_; }
  std::int64_t captureHostUs() const { return f_.captureHostUs; }
  std::int64_t fileFirstFrameUs() const { return f_.fileFirstFrameUs; }
  std::int64_t referenceAtCaptureUs() const { return f_.referenceAtCaptureUs; }
  std::int64_t sampleHostUs() const { return f_.sampleHostUs; }
  std::int64_t sampleReferenceUs() const { return f_.sampleReferenceUs; }
  std::int64_t displayPositionUs() const { return f_.displayPositionUs; }
  std::int64_t displayHostUs() const { return f_.displayHostUs; }
  double referenceSpeed() const { return f_.referenceSpeed; }

  bool operator==(const RecordingAlignment &) const = default;

 private:
  Fields f_;
};
