#pragma once
// One opened camera with its recorder, as the selfie preview and the recording use it,
// and the service that lists the cameras and opens them one at a time: a device is
// opened only once every device released before it has finished its file and let
// the hardware go.
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include <QObject>
#include <QString>
#include <QCoroTask>

class QVideoSink;

// What the choice of a camera looks at.
struct CameraCandidate {
  bool frontFacing = false;
};

// A failure reported by the camera component itself.
class CameraComponentError : public std::runtime_error {
 public:
  CameraComponentError(QString code, QString description)
      : std::runtime_error((code + QStringLiteral(": ") + description).toStdString()),
        code_(std::move(code)),
        description_(std::move(description)) {}
  const QString &code() const { return code_; }
  const QString &description() const { return description_; }

 private:
  QString code_;
  QString description_;
};

class FollowCameraDevice : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  // Opens the camera and waits until it runs.
  virtual QCoro::Task<void> initialize() = 0;
  virtual bool isInitialized() const = 0;
  virtual bool isRecordingVideo() const = 0;
  // Frames of the live preview go to this sink (none: nowhere).
  virtual void setPreviewSink(QVideoSink *sink) = 0;
  virtual QCoro::Task<void> startVideoRecording(QString outputPath) = 0;
  // Stops and waits until the file is finished; its path.
  virtual QCoro::Task<QString> stopVideoRecording() = 0;
  // Finishes a running recording's file and lets the hardware go.
  virtual QCoro::Task<void> shutDown() = 0;

 signals:
  // The camera failed while open (unplugged, taken by another program, ...).
  void cameraError(QString message);
};

class FollowCameraService {
 public:
  using Lister = std::function<std::vector<CameraCandidate>()>;
  using Maker = std::function<std::unique_ptr<FollowCameraDevice>(std::size_t index)>;

  FollowCameraService(Lister lister, Maker maker);
  // The machine's cameras through Qt Multimedia; one service for the whole run.
  static std::shared_ptr<FollowCameraService> system();

  std::vector<CameraCandidate> cameras() const;
  // Waits for every earlier release, then makes the device for camera `index`
  // (not yet initialised).
  QCoro::Task<std::unique_ptr<FollowCameraDevice>> open(std::size_t index);
  // Shuts the device down in the background and deletes it; the next open waits.
  void release(std::unique_ptr<FollowCameraDevice> device);
  int releasesInFlight() const;

 private:
  struct Releases;
  Lister lister_;
  Maker maker_;
  std::shared_ptr<Releases> releases_;
};
