/*
 * Adapts a camera device to the follow-recording interface without owning it: the device is held
 * through a QPointer, so its deletion makes the handle not ready rather than leaving a dangling
 * pointer.
 */
#pragma once
#include <functional>

#include <QPointer>

#include "core/ports/follow_cam_handle.h"
#include "infrastructure/media/follow_camera_device.h"

// The follow-recording camera handle over one opened camera; each recording goes to
// the path the provider gives at its start.
class PluginFollowCamHandle : public FollowCamHandle {
 public:
  PluginFollowCamHandle(FollowCameraDevice *controller, std::function<QString()> nextOutputPath)
      : controller_(controller), nextOutputPath_(std::move(nextOutputPath)) {}
  // With a fixed path, each recording is given the same output path.
  PluginFollowCamHandle(FollowCameraDevice *controller, QString outputPath)
      : PluginFollowCamHandle(controller, [outputPath] { return outputPath; }) {}

  bool isReady() const override { return controller_ && controller_->isInitialized(); }
  // The device is asked as well, because recording_ turns true only after the awaited start has
  // completed.
  bool isRecording() const override { return recording_ || (controller_ && controller_->isRecordingVideo()); }
  QCoro::Task<void> startRecording() override;
  QCoro::Task<std::optional<QString>> stopRecording() override;
  QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() override;

 private:
  QPointer<FollowCameraDevice> controller_;
  std::function<QString()> nextOutputPath_;
  bool recording_ = false;
};
