#pragma once
// The camera as the follow recording sees it: ready or not, start, stop with the
// path of the written file.
#include <cstdint>
#include <optional>

#include <QString>
#include <QCoroTask>

// When the first frame of a recording was captured, on the camera's clock.
// No camera on this platform reports it.
struct CaptureFrameTiming {
  int64_t frameTimeUs = 0;
  int64_t captureClockUs = 0;
};

class FollowCamHandle {
 public:
  virtual ~FollowCamHandle() = default;
  virtual bool isReady() const = 0;
  virtual bool isRecording() const = 0;
  virtual QCoro::Task<void> startRecording() = 0;
  virtual QCoro::Task<std::optional<QString>> stopRecording() = 0;
  virtual QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() = 0;
};
