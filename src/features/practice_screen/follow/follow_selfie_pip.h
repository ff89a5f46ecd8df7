#pragma once
// The selfie preview of follow mode: opens the camera when made (the first front-facing
// one, else the first), shows its picture (mirrored on request) in a frame with a
// badge, hands a camera handle to its owner once the camera runs and reports every
// camera failure once, as one Chinese message. Deleting it hands none to the owner and
// releases the camera; the next preview's opening waits for that release.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QImage>
#include <QTimer>
#include <QVideoSink>
#include <QWidget>
#include <QCoroTask>

#include "core/ports/follow_cam_handle.h"
#include "infrastructure/media/follow_camera_device.h"

class KoSpinner;

class FollowSelfiePip : public QWidget {
  Q_OBJECT
 public:
  struct Callbacks {
    std::function<void(QString message)> fatal;
    std::function<void(FollowCamHandle *handle)> ready;
  };

  FollowSelfiePip(std::shared_ptr<FollowCameraService> cameras, Callbacks callbacks, bool mirrored, bool recording,
                  QWidget *parent = nullptr);
  ~FollowSelfiePip() override;

  void setMirrored(bool mirrored);
  void setRecording(bool recording);
  bool isReady() const { return ready_; }
  const std::optional<QString> &error() const { return error_; }
  // "● 录制中", "自拍", the error text or "摄像头…".
  QString badgeText() const;
  // The latest frame shown (null before the first).
  QImage shownFrame() const;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // Frames arrive on the camera's thread; the UI thread picks the latest up.
  struct Mailbox {
    std::mutex lock;
    QImage latest;
    bool fresh = false;
  };

  QCoro::Task<void> initPluginCamera();
  void onCameraChanged(const QString &message);
  void fail(const QString &message);
  void pickUpFrame();

  std::shared_ptr<FollowCameraService> cameras_;
  Callbacks callbacks_;
  bool mirrored_;
  bool recording_;
  std::unique_ptr<FollowCameraDevice> device_;
  std::unique_ptr<FollowCamHandle> handle_;
  std::optional<QString> error_;
  bool ready_ = false;
  QVideoSink sink_;
  std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
  QImage frame_;
  QTimer pickUp_;
  KoSpinner *spinner_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
