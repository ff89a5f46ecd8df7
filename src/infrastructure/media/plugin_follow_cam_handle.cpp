/*
 * Forwards recordings to the camera device and changes its own flag only after the device's
 * awaited call has completed. Once the device object is gone, starting or stopping throws
 * StateError instead.
 */
#include "infrastructure/media/plugin_follow_cam_handle.h"

#include "core/state_error.h"

QCoro::Task<void> PluginFollowCamHandle::startRecording() {
  if (!controller_) throw StateError(QStringLiteral("摄像头已关闭"));
  const QString path = nextOutputPath_();
  co_await controller_->startVideoRecording(path);
  recording_ = true;
}

QCoro::Task<std::optional<QString>> PluginFollowCamHandle::stopRecording() {
  if (!controller_) throw StateError(QStringLiteral("摄像头已关闭"));
  QString path = co_await controller_->stopVideoRecording();
  recording_ = false;
  // An empty path from the device becomes nullopt.
  if (path.isEmpty()) co_return std::nullopt;
  co_return path;
}

QCoro::Task<std::optional<CaptureFrameTiming>> PluginFollowCamHandle::captureRecordingFirstFrame() {
  co_return std::nullopt;
}
