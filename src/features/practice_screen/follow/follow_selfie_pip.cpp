/*
 * Runs the camera preview across two threads and one coroutine. The coroutine opens and
 * initialises a device, then hands the owner a handle to it; frames go from the sink through a
 * locked mailbox to a UI timer, which stores the latest one for painting. Since the widget can be
 * deleted while the coroutine is suspended, the coroutine holds its own copies of the alive flag
 * and the camera service and checks the flag after each await. Failures meet in fail(), which
 * stores the text and tells the owner.
 */
#include "features/practice_screen/follow/follow_selfie_pip.h"

#include <QDebug>
#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>

#include "core/state_error.h"
#include "features/practice_screen/follow/follow_recording_text.h"
#include "features/practice_screen/practice_screen.h"
#include "infrastructure/media/follow_camera_controller.h"
#include "infrastructure/media/follow_recording_folder.h"
#include "infrastructure/media/plugin_follow_cam_handle.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_spinner.h"

namespace {
constexpr const PracticeScreenMetrics &M = kPracticeMetrics;
constexpr int kLargestFrameWidth = 480;
// About 30 pickups a second; frames that arrive faster overwrite each other in the mailbox.
constexpr int kPickUpMs = 33;
const QColor kBrown(0x8A, 0x5A, 0x2B);
const QColor kRed = QColor::fromRgba(M.recordRed);

// Rethrows to sort the error by type, so the pointer must not be null. The specific types stand
// before std::exception because the first matching handler is taken.
CameraFailure failureOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const CameraComponentError &e) {
    return {true, e.code(), e.description(), QString()};
  } catch (const StateError &e) {
    return {false, {}, {}, e.text()};
  } catch (const std::exception &e) {
    return {false, {}, {}, QString::fromUtf8(e.what())};
  } catch (...) {
    return {false, {}, {}, QStringLiteral("unknown")};
  }
}
}  // namespace

FollowSelfiePip::FollowSelfiePip(std::shared_ptr<FollowCameraService> cameras, Callbacks callbacks, bool mirrored,
                                 bool recording, QWidget *parent)
    : QWidget(parent),
      cameras_(std::move(cameras)),
      callbacks_(std::move(callbacks)),
      mirrored_(mirrored),
      recording_(recording) {
  setObjectName(QStringLiteral("follow-selfie-pip"));
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  spinner_ = new KoSpinner(20, this);
  // Converting and scaling happens on the thread that delivers the frame.
  connect(
      &sink_, &QVideoSink::videoFrameChanged, this,
      [mailbox = mailbox_](const QVideoFrame &frame) {
        // Runs off the UI thread, so it captures the shared mailbox and not the widget, whose
        // members belong to the UI thread.
        QImage image = frame.toImage();
        if (image.isNull()) return;
        // Shrinking here keeps the work off the UI thread and out of the lock; a 1920x1080 frame
        // becomes 480x270, and smaller ones keep their size.
        if (image.width() > kLargestFrameWidth) image = image.scaledToWidth(kLargestFrameWidth, Qt::SmoothTransformation);
        const std::lock_guard<std::mutex> hold(mailbox->lock);
        mailbox->latest = std::move(image);
        mailbox->fresh = true;
      },
      Qt::DirectConnection);
  pickUp_.setInterval(kPickUpMs);
  connect(&pickUp_, &QTimer::timeout, this, [this] { pickUpFrame(); });
  pickUp_.start();
  // Opened from the event loop: the owner finishes making the preview first.
  QTimer::singleShot(0, this, [this] { initPluginCamera(); });
}

// The order matters. The alive flag falls first so that a suspended opening stops at its next
// check. The owner gets null while the old handle is still valid, the handle goes before the
// device it points to, and the device lets go of sink_ before it is released, since sink_ dies
// with this widget.
FollowSelfiePip::~FollowSelfiePip() {
  *alive_ = false;
  pickUp_.stop();
  if (callbacks_.ready) {
    // An exception leaving a destructor would end the program, so the owner's are caught here.
    try {
      callbacks_.ready(nullptr);
    } catch (...) {
      qWarning() << "selfie preview: the ready callback failed";
    }
  }
  handle_.reset();
  if (device_) {
    device_->setPreviewSink(nullptr);
    if (cameras_) cameras_->release(std::move(device_));
  }
  sink_.disconnect();
}

QCoro::Task<void> FollowSelfiePip::initPluginCamera() {
  // These copies live in the coroutine's frame; after an await the members may be gone along with
  // the widget.
  const std::shared_ptr<bool> alive = alive_;
  const std::shared_ptr<FollowCameraService> cameras = cameras_;
  std::unique_ptr<FollowCameraDevice> device;
  try {
    if (!cameras) throw StateError(kNoCameraMessage);
    const std::vector<CameraCandidate> list = cameras->cameras();
    if (!*alive) co_return;
    const std::optional<std::size_t> chosen = FollowCameraController::chooseCamera(list);
    if (!chosen) {
      fail(kNoCameraMessage);
      co_return;
    }
    QCoro::Task<std::unique_ptr<FollowCameraDevice>> opening = cameras->open(*chosen);
    device = co_await opening;
    // The widget went away during the opening. Its destructor could not see this device, which is
    // still a local, so it is released here.
    if (!*alive) {
      cameras->release(std::move(device));
      co_return;
    }
    QCoro::Task<void> starting = device->initialize();
    co_await starting;
    if (!*alive) {
      cameras->release(std::move(device));
      co_return;
    }
    // Only an initialised device becomes a member; from here on the destructor is in charge of
    // releasing it.
    device_ = std::move(device);
    device_->setPreviewSink(&sink_);
    // The output path is worked out when the handle calls the function, not now.
    handle_ = std::make_unique<PluginFollowCamHandle>(device_.get(), [] { return followRecordingOutputPath(); });
    connect(device_.get(), &FollowCameraDevice::cameraError, this, [this](const QString &message) {
      try {
        onCameraChanged(message);
      } catch (...) {
        qWarning() << "selfie preview: handling a camera error failed";
      }
    });
    if (callbacks_.ready) callbacks_.ready(handle_.get());
    ready_ = true;
    error_.reset();
    spinner_->hide();
    update();
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    // The local is null once the device has moved to device_, so a throw from the ready callback
    // does not release it here.
    if (device && cameras) cameras->release(std::move(device));
    if (*alive) fail(humanizeCameraError(failureOf(error)));
  }
}

void FollowSelfiePip::onCameraChanged(const QString &) {
  // Only the first failure counts; the owner returns to solo on it.
  if (!error_) fail(kCameraLostMessage);
}

void FollowSelfiePip::fail(const QString &message) {
  error_ = message;
  spinner_->hide();
  update();
  // Called last, so an owner that asks for error() from inside the callback already finds the
  // message.
  if (callbacks_.fatal) callbacks_.fatal(message);
}

void FollowSelfiePip::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  update();
}

void FollowSelfiePip::setRecording(bool recording) {
  if (recording_ == recording) return;
  recording_ = recording;
  update();
}

QString FollowSelfiePip::badgeText() const {
  if (recording_) return QStringLiteral("● 录制中");
  if (ready_) return QStringLiteral("自拍");
  if (error_) return *error_;
  return QStringLiteral("摄像头…");
}

QImage FollowSelfiePip::shownFrame() const { return frame_; }

void FollowSelfiePip::pickUpFrame() {
  QImage next;
  {
    const std::lock_guard<std::mutex> hold(mailbox_->lock);
    if (!mailbox_->fresh) return;
    mailbox_->fresh = false;
    // QImage shares its pixels, so this copy under the lock is cheap and the frame thread is
    // hardly held up.
    next = mailbox_->latest;
  }
  frame_ = std::move(next);
  // A hidden preview still takes the frame, which keeps shownFrame() current, but skips the
  // repaint.
  if (isVisible()) update();
}

void FollowSelfiePip::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The spinner sits in no layout, so it is centred by hand on each resize.
  spinner_->move((width() - spinner_->width()) / 2, (height() - spinner_->height()) / 2);
}

void FollowSelfiePip::paintEvent(QPaintEvent *) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(outer, M.selfieRadius, M.selfieRadius);
  p.fillPath(shape, QColor(0x0B, 0x0C, 0x0F));

  if (ready_ && !frame_.isNull()) {
    p.save();
    p.setClipPath(shape);
    // Cover the frame, cropping what does not fit.
    const QSizeF scaled = QSizeF(frame_.size()).scaled(outer.size(), Qt::KeepAspectRatioByExpanding);
    QRectF target(QPointF(0, 0), scaled);
    target.moveCenter(outer.center());
    if (mirrored_) {
      // Together these map x to 2c - x around the centre c: with c at 50, x 30 lands on 70. The
      // restore below keeps the badge text from being mirrored.
      p.translate(outer.center().x() * 2, 0);
      p.scale(-1, 1);
    }
    p.drawImage(target, frame_);
    p.restore();
  } else if (error_) {
    p.setPen(kRed);
    QFont font = theme.font(11);
    p.setFont(font);
    p.drawText(outer.adjusted(6, 6, -6, -6), Qt::AlignCenter | Qt::TextWordWrap, *error_);
  }

  // Badge in the top-left corner.
  if (ready_ || !error_) {
    QFont font = theme.font(10, QFont::Medium);
    p.setFont(font);
    const QString badge = badgeText();
    const QFontMetrics metrics(font);
    const QRectF box(outer.left() + 6, outer.top() + 6, metrics.horizontalAdvance(badge) + 12, metrics.height() + 4);
    p.setPen(Qt::NoPen);
    p.setBrush(recording_ ? kRed : QColor(0, 0, 0, 0x99));
    p.drawRoundedRect(box, 6, 6);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, badge);
  }

  // Without this reset drawPath would fill the whole shape with the badge's brush and hide the
  // picture.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(recording_ ? kRed : kBrown, M.selfieShellBorder));
  p.drawPath(shape);
}
