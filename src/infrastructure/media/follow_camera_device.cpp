/*
 * Lists and opens cameras, and keeps an open waiting while released devices are still shutting
 * down. release() raises a shared count and starts a background shutdown; open() suspends until
 * that count is back to zero, then calls the maker. The count sits behind a shared_ptr, so
 * shutdowns still running can report back after the service is gone.
 */
#include "infrastructure/media/follow_camera_device.h"

#include <QDebug>
#include <QMediaDevices>

#include "core/completion.h"
#include "infrastructure/media/follow_camera_controller.h"
#include "infrastructure/media/synthetic_camera_device.h"

struct FollowCameraService::Releases {
  int running = 0;
  std::vector<Completion<void>> waiting;

  // With two releases running, the first call leaves the count at 1 and returns; the second wakes
  // every waiter. The list is swapped out first because a resumed open() may queue itself again,
  // which would change the vector during the loop.
  void finished() {
    if (--running > 0) return;
    std::vector<Completion<void>> woken;
    woken.swap(waiting);
    for (Completion<void> &w : woken) w.complete();
  }
};

FollowCameraService::FollowCameraService(Lister lister, Maker maker)
    : lister_(std::move(lister)), maker_(std::move(maker)), releases_(std::make_shared<Releases>()) {}

std::shared_ptr<FollowCameraService> FollowCameraService::system() {
  // Pictures of follow mode on machines without a camera.
  if (qEnvironmentVariable("KOLVANE_SYNTHETIC_CAMERA") == QStringLiteral("1")) return SyntheticCameraDevice::service();
  static const std::shared_ptr<FollowCameraService> service = std::make_shared<FollowCameraService>(
      [] {
        std::vector<CameraCandidate> cameras;
        for (const QCameraDevice &d : QMediaDevices::videoInputs()) {
          cameras.push_back({d.position() == QCameraDevice::FrontFace});
        }
        return cameras;
      },
      [](std::size_t index) -> std::unique_ptr<FollowCameraDevice> {
        const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
        // The list is read afresh, so an index from an earlier cameras() call can lie past the end
        // after a camera is unplugged.
        if (index >= std::size_t(devices.size())) {
          throw CameraComponentError(QStringLiteral("deviceMissing"), QStringLiteral("摄像头已不在"));
        }
        return std::make_unique<FollowCameraController>(devices.at(int(index)));
      });
  return service;
}

std::vector<CameraCandidate> FollowCameraService::cameras() const { return lister_ ? lister_() : std::vector<CameraCandidate>{}; }

int FollowCameraService::releasesInFlight() const { return releases_->running; }

// The count is checked again after each wake-up, since another release may have started meanwhile.
QCoro::Task<std::unique_ptr<FollowCameraDevice>> FollowCameraService::open(std::size_t index) {
  const std::shared_ptr<Releases> releases = releases_;
  // A device still being let go would make the new one fail as busy.
  while (releases->running > 0) {
    Completion<void> free;
    releases->waiting.push_back(free);
    co_await free;
  }
  co_return maker_(index);
}

namespace {
QCoro::Task<void> shutDownAndDelete(std::unique_ptr<FollowCameraDevice> device,
                                    std::function<void()> finished) {
  try {
    QCoro::Task<void> stopping = device->shutDown();
    co_await stopping;
  } catch (const std::exception &e) {
    qWarning().noquote() << "camera: releasing failed:" << e.what();
  } catch (...) {
    qWarning().noquote() << "camera: releasing failed";
  }
  device.release()->deleteLater();
  finished();
}
}  // namespace

void FollowCameraService::release(std::unique_ptr<FollowCameraDevice> device) {
  if (!device) return;
  // Drops every listener, so errors raised during the shutdown reach nobody.
  device->disconnect();
  device->setPreviewSink(nullptr);
  // Raised before the coroutine starts, as the shutdown may finish without suspending.
  ++releases_->running;
  shutDownAndDelete(std::move(device), [releases = releases_] { releases->finished(); });
}
