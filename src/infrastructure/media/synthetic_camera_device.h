#pragma once
// A stand-in camera for machines without one (pictures of follow mode under Xvfb): a
// moving test picture in the preview, and recordings written by the bundled ffmpeg as
// test clips as long as the recording ran. Chosen by KOLVANE_SYNTHETIC_CAMERA=1.
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QVideoSink>

#include "infrastructure/media/follow_camera_device.h"

class SyntheticCameraDevice : public FollowCameraDevice {
  Q_OBJECT
 public:
  explicit SyntheticCameraDevice(QObject *parent = nullptr);

  QCoro::Task<void> initialize() override;
  bool isInitialized() const override { return initialized_; }
  bool isRecordingVideo() const override { return recording_; }
  void setPreviewSink(QVideoSink *sink) override { sink_ = sink; }
  QCoro::Task<void> startVideoRecording(QString outputPath) override;
  QCoro::Task<QString> stopVideoRecording() override;
  QCoro::Task<void> shutDown() override;

  // The service with one front-facing stand-in camera.
  static std::shared_ptr<FollowCameraService> service();

 private:
  void pushFrame();

  bool initialized_ = false;
  bool recording_ = false;
  QString outputPath_;
  QElapsedTimer recordingClock_;
  QElapsedTimer clock_;
  QTimer frames_;
  QPointer<QVideoSink> sink_;
};
