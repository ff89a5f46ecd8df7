#pragma once
// One opened camera with its recorder: the first front-facing camera (else the
// first), a medium resolution, no audio, MP4 with H.264 video written to an
// explicit path.
#include <memory>
#include <optional>
#include <vector>

#include <QCamera>
#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QObject>
#include <QSize>
#include <QCoroTask>

#include "infrastructure/media/follow_camera_device.h"

class QVideoSink;

// What the choice of a format looks at, apart from Qt's opaque types.
struct CameraFormatCandidate {
  QSize resolution;
  float minFrameRate = 0;
  float maxFrameRate = 0;
};

class FollowCameraController : public FollowCameraDevice {
  Q_OBJECT
 public:
  static constexpr QSize kPreferredResolution{1280, 720};
  static constexpr float kPreferredFrameRate = 30.0f;

  // Index of the camera to open: the first front-facing one, else the first.
  static std::optional<size_t> chooseCamera(const std::vector<CameraCandidate> &cameras);
  // Index of the format nearest to 1280x720 at 30 fps (resolution first, then frame rate).
  static std::optional<size_t> chooseFormat(const std::vector<CameraFormatCandidate> &formats);
  // The container and codec the recorder is asked for.
  static QMediaFormat recordingFormat();

  // On the camera chooseCamera() picks when initialised.
  explicit FollowCameraController(QObject *parent = nullptr);
  explicit FollowCameraController(QCameraDevice device, QObject *parent = nullptr);
  ~FollowCameraController() override;

  // Opens the camera and waits until it runs; throws StateError when there is no
  // camera and CameraComponentError when it does not start.
  QCoro::Task<void> initialize() override;
  bool isInitialized() const override { return initialized_; }
  bool isRecordingVideo() const override;
  void setPreviewSink(QVideoSink *sink) override;
  QCoro::Task<void> startVideoRecording(QString outputPath) override;
  QCoro::Task<QString> stopVideoRecording() override;
  // Waits until the recorder has written its file, then stops the camera.
  QCoro::Task<void> shutDown() override;

 private:
  std::optional<QCameraDevice> device_;
  std::unique_ptr<QCamera> camera_;
  QMediaCaptureSession session_;
  QMediaRecorder recorder_;
  QString outputPath_;
  bool initialized_ = false;
};
