#pragma once
#include <QPointer>

#include "core/ports/follow_cam_handle.h"
#include "infrastructure/media/follow_camera_controller.h"

// The follow-recording camera handle over one opened camera controller.
class PluginFollowCamHandle : public FollowCamHandle {
 public:
  PluginFollowCamHandle(FollowCameraController *controller, QString outputPath)
      : controller_(controller), outputPath_(std::move(outputPath)) {}

  bool isReady() const override { return controller_ && controller_->isInitialized(); }
  bool isRecording() const override { return recording_ || (controller_ && controller_->isRecordingVideo()); }
  QCoro::Task<void> startRecording() override;
  QCoro::Task<std::optional<QString>> stopRecording() override;
  QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() override;

 private:
  QPointer<FollowCameraController> controller_;
  QString outputPath_;
  bool recording_ = false;
};
