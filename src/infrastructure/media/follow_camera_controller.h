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

class QVideoSink;

// What the choice of a camera and a format looks at, apart from Qt's opaque types.
struct CameraCandidate {
  bool frontFacing = false;
};
struct CameraFormatCandidate {
  QSize resolution;
  float minFrameRate = 0;
  float maxFrameRate = 0;
};

class FollowCameraController : public QObject {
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

  explicit FollowCameraController(QObject *parent = nullptr);
  ~FollowCameraController() override;

  // Opens the chosen camera and waits until it runs; throws StateError when there is
  // no camera or it does not start.
  QCoro::Task<void> initialize();
  bool isInitialized() const { return initialized_; }
  bool isRecordingVideo() const;

  // Frames of the live preview go to this sink.
  void setPreviewSink(QVideoSink *sink);

  QCoro::Task<void> startVideoRecording(QString outputPath);
  // Stops and waits until the file is finished; its path.
  QCoro::Task<QString> stopVideoRecording();

 signals:
  void cameraError(QString message);

 private:
  std::unique_ptr<QCamera> camera_;
  QMediaCaptureSession session_;
  QMediaRecorder recorder_;
  QString outputPath_;
  bool initialized_ = false;
};
