/*
 * Paints a swaying figure on a timer and pushes each picture to the preview sink, while a running
 * recording only remembers its path and start time. The clip is made at the stop: ffmpeg generates
 * a test pattern of the measured length, so the file does not show the preview picture. Shutting
 * down finishes a running recording first and then stops the timer.
 */
#include "infrastructure/media/synthetic_camera_device.h"

#include <cmath>
#include <cstring>

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QCoroProcess>

#include "core/state_error.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"

namespace {
const QSize kFrameSize(640, 360);
}

SyntheticCameraDevice::SyntheticCameraDevice(QObject *parent) : FollowCameraDevice(parent) {
  // 66 ms between ticks gives about 15 pictures a second.
  frames_.setInterval(66);
  connect(&frames_, &QTimer::timeout, this, [this] { pushFrame(); });
}

std::shared_ptr<FollowCameraService> SyntheticCameraDevice::service() {
  // Built on the first call and shared by later callers; each opening makes a new device, and the
  // index is ignored because one candidate is listed.
  static const std::shared_ptr<FollowCameraService> service = std::make_shared<FollowCameraService>(
      [] { return std::vector<CameraCandidate>{{true}}; },
      [](std::size_t) -> std::unique_ptr<FollowCameraDevice> { return std::make_unique<SyntheticCameraDevice>(); });
  return service;
}

QCoro::Task<void> SyntheticCameraDevice::initialize() {
  initialized_ = true;
  clock_.start();
  frames_.start();
  co_return;
}

void SyntheticCameraDevice::pushFrame() {
  // The sink is null until one is set and again once it is destroyed; nothing is painted then.
  if (!sink_) return;
  QImage image(kFrameSize, QImage::Format_ARGB32);
  // Motion follows elapsed time, not a frame count, so late ticks do not slow it down.
  const double t = clock_.elapsed() / 1000.0;
  QPainter p(&image);
  QLinearGradient sky(0, 0, 0, kFrameSize.height());
  sky.setColorAt(0, QColor(0x5B, 0x7D, 0xA8));
  sky.setColorAt(1, QColor(0xC9, 0xB8, 0x9E));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // A figure that sways, standing in for the dancer.
  const double sway = std::sin(t * 2.2) * 40;
  // The sway is at most 40 pixels, so the body's x stays between 280 and 360.
  const QPointF body(kFrameSize.width() / 2.0 + sway, kFrameSize.height() * 0.55);
  p.setPen(QPen(QColor(0x22, 0x22, 0x2A), 14, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(body, body + QPointF(-sway * 0.4, 110));
  // The arms use opposite signs: when the sine is 1, this hand is 30 pixels above the body point
  // and the other 90.
  p.drawLine(body + QPointF(0, -20), body + QPointF(-70, -60 + std::sin(t * 4) * 30));
  p.drawLine(body + QPointF(0, -20), body + QPointF(70, -60 - std::sin(t * 4) * 30));
  p.setBrush(QColor(0x22, 0x22, 0x2A));
  p.drawEllipse(body + QPointF(0, -70), 26, 26);
  p.end();
  QVideoFrame frame(QVideoFrameFormat(kFrameSize, QVideoFrameFormat::Format_BGRA8888));
  if (!frame.map(QVideoFrame::WriteOnly)) return;
  for (int y = 0; y < kFrameSize.height(); ++y) {
    // Copied row by row, as the video frame's lines may be padded beyond the 640 * 4 = 2560 bytes
    // of a picture row.
    std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), image.constScanLine(y), size_t(kFrameSize.width()) * 4);
  }
  frame.unmap();
  sink_->setVideoFrame(frame);
}

QCoro::Task<void> SyntheticCameraDevice::startVideoRecording(QString outputPath) {
  outputPath_ = outputPath;
  recording_ = true;
  recordingClock_.start();
  co_return;
}

QCoro::Task<QString> SyntheticCameraDevice::stopVideoRecording() {
  // Without a running recording this gives the last path, which is empty if none was ever started.
  if (!recording_) co_return outputPath_;
  recording_ = false;
  // A very short recording still yields a clip: 200 ms becomes 0.50 seconds, 2500 ms stays 2.50.
  const double seconds = std::max(0.5, recordingClock_.elapsed() / 1000.0);
  QProcess process;
  const QStringList args{QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                         QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         QStringLiteral("testsrc2=size=640x360:rate=30:duration=%1").arg(seconds, 0, 'f', 2),
                         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                         QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), outputPath_};
  auto running = qCoro(process).start(FfmpegCompatibleVideo::ffmpegProgram(), args);
  co_await running;
  auto finishing = qCoro(process).waitForFinished(60000);
  co_await finishing;
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw StateError(QStringLiteral("录像文件写入失败"));
  }
  co_return outputPath_;
}

QCoro::Task<void> SyntheticCameraDevice::shutDown() {
  if (recording_) {
    auto stopping = stopVideoRecording();
    co_await stopping;
  }
  frames_.stop();
  initialized_ = false;
}
