/*
 * Runs one camera through a Qt capture session that feeds a preview sink and a video-only
 * recorder. The recorder is wired up at construction, while the camera is chosen, configured and
 * attached in initialize(), which must succeed before a recording can start. Each start or stop
 * asks Qt for a change, checks whether it already happened, and otherwise awaits the matching
 * signal with a time limit. shutDown() takes the parts down in reverse and leaves the object ready
 * for another initialize().
 */
#include "infrastructure/media/follow_camera_controller.h"

#include <cmath>
#include <limits>

#include <QCoroSignal>
#include <QFileInfo>
#include <QMediaDevices>
#include <QUrl>
#include <QVideoSink>

#include "core/state_error.h"

namespace {
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);
}  // namespace

// The first front-facing camera wins; without one the first in the list is taken, and only an
// empty list gives no result.
std::optional<size_t> FollowCameraController::chooseCamera(const std::vector<CameraCandidate> &cameras) {
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (cameras[i].frontFacing) return i;
  }
  if (cameras.empty()) return std::nullopt;
  return 0;
}

// Picks the format closest in pixel count to the preferred resolution and uses the frame rate only
// to break ties. On a full tie the earlier format stays.
std::optional<size_t> FollowCameraController::chooseFormat(const std::vector<CameraFormatCandidate> &formats) {
  std::optional<size_t> best;
  double bestSize = std::numeric_limits<double>::max();
  double bestRate = std::numeric_limits<double>::max();
  const double wantPixels = double(kPreferredResolution.width()) * kPreferredResolution.height();
  for (size_t i = 0; i < formats.size(); ++i) {
    const auto &f = formats[i];
    const double pixels = double(f.resolution.width()) * f.resolution.height();
    // An empty resolution would put zero into the logarithm below, or a negative number if one
    // side is invalid.
    if (pixels <= 0) continue;
    // Distance in log scale, so 640x360 and 2560x1440 are equally far from 1280x720.
    const double sizeDistance = std::abs(std::log(pixels / wantPixels));
    // Stays zero when the preferred rate lies within the format's range; otherwise it is the gap
    // to the nearer end.
    double rateDistance = 0;
    if (kPreferredFrameRate < f.minFrameRate) rateDistance = f.minFrameRate - kPreferredFrameRate;
    if (kPreferredFrameRate > f.maxFrameRate) rateDistance = kPreferredFrameRate - f.maxFrameRate;
    // The small tolerance keeps rounding in the logarithms from deciding between sizes that are
    // equally far away, so the frame rate gets its say.
    if (sizeDistance < bestSize - 1e-9 || (std::abs(sizeDistance - bestSize) <= 1e-9 && rateDistance < bestRate)) {
      best = i;
      bestSize = sizeDistance;
      bestRate = rateDistance;
    }
  }
  return best;
}

QMediaFormat FollowCameraController::recordingFormat() {
  QMediaFormat format(QMediaFormat::MPEG4);
  format.setVideoCodec(QMediaFormat::VideoCodec::H264);
  format.setAudioCodec(QMediaFormat::AudioCodec::Unspecified);
  return format;
}

namespace {
// Qt reports one error kind; a refused device shows in its text.
CameraComponentError cameraFailure(const QString &text) {
  const QString lower = text.toLower();
  // A text such as "Permission denied" gives accessDenied; a text with none of these words gives
  // cameraError.
  const bool refused = lower.contains(QLatin1String("permission")) || lower.contains(QLatin1String("denied")) ||
                       lower.contains(QLatin1String("access"));
  return CameraComponentError(refused ? QStringLiteral("accessDenied") : QStringLiteral("cameraError"), text);
}
}  // namespace

// A device given here makes initialize() skip its search for a camera.
FollowCameraController::FollowCameraController(QCameraDevice device, QObject *parent)
    : FollowCameraController(parent) {
  device_ = std::move(device);
}

FollowCameraController::FollowCameraController(QObject *parent) : FollowCameraDevice(parent) {
  session_.setRecorder(&recorder_);
  recorder_.setMediaFormat(recordingFormat());
  recorder_.setQuality(QMediaRecorder::NormalQuality);
  recorder_.setEncodingMode(QMediaRecorder::ConstantQualityEncoding);
  connect(&recorder_, &QMediaRecorder::errorOccurred, this,
          [this](QMediaRecorder::Error, const QString &text) { emit cameraError(text); });
}

// A destructor cannot await, so it only requests the stops; a caller that needs the finished file
// awaits shutDown() or stopVideoRecording() first.
FollowCameraController::~FollowCameraController() {
  if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
    recorder_.stop();
  }
  if (camera_) camera_->stop();
}

void FollowCameraController::setPreviewSink(QVideoSink *sink) { session_.setVideoSink(sink); }

bool FollowCameraController::isRecordingVideo() const {
  return recorder_.recorderState() == QMediaRecorder::RecordingState;
}

QCoro::Task<void> FollowCameraController::initialize() {
  if (!device_) {
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    std::vector<CameraCandidate> candidates;
    // Candidates keep the order of the device list, so the chosen index is valid for both.
    for (const auto &d : devices) candidates.push_back({d.position() == QCameraDevice::FrontFace});
    const auto chosen = chooseCamera(candidates);
    if (!chosen) {
      throw StateError(QStringLiteral("未找到摄像头"));
    }
    device_ = devices.at(int(*chosen));
  }
  const QCameraDevice device = *device_;
  camera_ = std::make_unique<QCamera>(device);
  const QList<QCameraFormat> formats = device.videoFormats();
  std::vector<CameraFormatCandidate> formatCandidates;
  for (const auto &f : formats) formatCandidates.push_back({f.resolution(), f.minFrameRate(), f.maxFrameRate()});
  if (const auto format = chooseFormat(formatCandidates)) {
    camera_->setCameraFormat(formats.at(int(*format)));
    recorder_.setVideoResolution(formats.at(int(*format)).resolution());
    // std::clamp needs its upper bound to be no less than its lower one, which the inner max
    // ensures even if a device reports them reversed. A range of 5 to 24 with a higher preferred
    // rate records at 24.
    recorder_.setVideoFrameRate(
        std::clamp(qreal(kPreferredFrameRate), qreal(formats.at(int(*format)).minFrameRate()),
                   qreal(std::max(formats.at(int(*format)).minFrameRate(), formats.at(int(*format)).maxFrameRate()))));
  }
  session_.setCamera(camera_.get());
  // Audio stays off: the session gets no audio input.
  connect(camera_.get(), &QCamera::errorOccurred, this,
          [this](QCamera::Error, const QString &text) { emit cameraError(text); });
  QCamera *camera = camera_.get();
  camera->start();
  // start() may activate the camera at once, and awaiting a signal that has already fired would
  // run into the timeout.
  if (!camera->isActive()) {
    const auto active = co_await qCoro(camera, &QCamera::activeChanged, kStartTimeout);
    // An empty result means the ten seconds ran out; a false value means the camera went inactive.
    if (!active || !*active) {
      const QString why = camera->errorString();
      throw cameraFailure(why.isEmpty() ? QStringLiteral("摄像头无法启动") : why);
    }
  }
  // Reached only with an active camera; startVideoRecording() refuses to run until this is set.
  initialized_ = true;
}

QCoro::Task<void> FollowCameraController::startVideoRecording(QString outputPath) {
  if (!initialized_) {
    throw StateError(QStringLiteral("摄像头尚未就绪"));
  }
  // Kept for stopVideoRecording(), which returns it when the recorder names no local file.
  outputPath_ = outputPath;
  recorder_.setOutputLocation(QUrl::fromLocalFile(outputPath));
  recorder_.record();
  // As with the camera, the wait is skipped when recording has already begun.
  if (recorder_.recorderState() != QMediaRecorder::RecordingState) {
    const auto state = co_await qCoro(&recorder_, &QMediaRecorder::recorderStateChanged, kStartTimeout);
    if (!state || *state != QMediaRecorder::RecordingState) {
      throw StateError(QStringLiteral("摄像头无法开始录制"));
    }
  }
}

QCoro::Task<QString> FollowCameraController::stopVideoRecording() {
  if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
    recorder_.stop();
    // stop() can finish later, while the recorder is still writing out the file, so the path is
    // returned after waiting for the state change.
    if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
      co_await qCoro(&recorder_, &QMediaRecorder::recorderStateChanged, kStopTimeout);
    }
  }
  // The recorder reports where it actually wrote; fall back to the asked-for path.
  QString path = recorder_.actualLocation().toLocalFile();
  if (path.isEmpty()) path = outputPath_;
  co_return path;
}

// The recorder stops before the camera, so that it finishes its file while its video source still
// exists. device_ is kept, so a later initialize() opens the same camera again.
QCoro::Task<void> FollowCameraController::shutDown() {
  if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
    recorder_.stop();
    // The file is playable only once the recorder has written its index.
    if (recorder_.recorderState() != QMediaRecorder::StoppedState) {
      co_await qCoro(&recorder_, &QMediaRecorder::recorderStateChanged, kStopTimeout);
    }
  }
  if (camera_) {
    QCamera *camera = camera_.get();
    camera->stop();
    if (camera->isActive()) co_await qCoro(camera, &QCamera::activeChanged, kStopTimeout);
  }
  // The session holds a plain pointer to the camera, so it is detached before the camera is
  // destroyed.
  session_.setCamera(nullptr);
  camera_.reset();
  initialized_ = false;
}
