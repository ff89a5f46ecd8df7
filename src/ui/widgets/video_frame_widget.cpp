#include "ui/widgets/video_frame_widget.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>

namespace {
// The players below the UI make their views through this factory.
const bool registered = [] {
  registerVideoFrameViewFactory([](QWidget *parent) -> QWidget * { return new VideoFrameWidget(parent); });
  return true;
}();
}  // namespace

// Lies over the picture's pixels while the frame is drawn there opaque, one to one and
// unmoved, and draws that part of the frame. Being opaque, it spares the widgets below a
// paint of the same place before every frame; clicks pass through it.
class VideoFrameWidget::PictureCover : public QWidget {
 public:
  explicit PictureCover(VideoFrameWidget *owner) : QWidget(owner), owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    owner_->drawFitted(painter, owner_->frame_, owner_->pictureRect(), owner_->mirrored_,
                       QTransform::fromTranslate(-x(), -y()));
  }

 private:
  VideoFrameWidget *owner_;
};

VideoFrameWidget::VideoFrameWidget(QWidget *parent) : QWidget(parent), cover_(new PictureCover(this)) {
  setAttribute(Qt::WA_NoSystemBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  overlayRepaint_.setSingleShot(true);
  connect(&overlayRepaint_, &QTimer::timeout, this, [this] {
    coverPicture();
    repaintAll();
  });
}

// An update of this widget leaves out the opaque cover over it.
void VideoFrameWidget::repaintAll() {
  update();
  if (cover_->isVisible()) cover_->update();
}

void VideoFrameWidget::setFrame(const QImage &frame) {
  const QRectF before = pictureRect();
  frame_ = frame;
  frameGapMs_ = sinceFrame_.isValid() ? sinceFrame_.restart() : -1;
  if (!sinceFrame_.isValid()) sinceFrame_.start();
  overlayRepaint_.stop();
  coverPicture();
  // A frame in the place of the last one repaints only that place: what lies around the
  // picture (drawn by the widgets below) stays as it is.
  const QRectF place = pictureRect();
  if (place == before && cover_->isVisible()) {
    cover_->update();
  } else if (place == before && !place.isEmpty() && transform_.isIdentity() && !overlay_) {
    update(place.toAlignedRect().adjusted(-1, -1, 1, 1));
  } else {
    repaintAll();
  }
  emit frameChanged();
}

void VideoFrameWidget::setOverlay(const QImage &frame, qreal opacity, QColor ground) {
  overlay_ = Overlay{frame, std::clamp(opacity, 0.0, 1.0), ground};
  // While the frames below play, the next one brings the overlay along: one paint per
  // shown frame instead of one for each of the two streams. The wait is bounded by the
  // frames' own pace, so an overlay over a frame that stopped is still drawn.
  constexpr qint64 kPlayingGapMs = 100;
  const bool playing = frameGapMs_ >= 0 && frameGapMs_ <= kPlayingGapMs && sinceFrame_.elapsed() <= kPlayingGapMs;
  if (!playing) {
    overlayRepaint_.stop();
    coverPicture();
    repaintAll();
  } else if (!overlayRepaint_.isActive()) {
    overlayRepaint_.start(int(std::max<qint64>(0, frameGapMs_ + 10 - sinceFrame_.elapsed())));
  }
}

void VideoFrameWidget::clearOverlay() {
  if (!overlay_) return;
  overlay_.reset();
  coverPicture();
  repaintAll();
}

void VideoFrameWidget::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  repaintAll();
}

void VideoFrameWidget::setContentTransform(const QTransform &transform) {
  transform_ = transform;
  coverPicture();
  repaintAll();
  reportBox();
}

void VideoFrameWidget::setBoxListener(std::function<void(QSize)> listener) {
  boxListener_ = std::move(listener);
  reportedBox_.reset();
  reportBox();
}

void VideoFrameWidget::setBorrowedBox(QSize box) {
  borrowedBox_ = box;
  reportBox();
}

QSize VideoFrameWidget::drawnBox() const {
  if (!isVisible()) return borrowedBox_;
  if (width() <= 0 || height() <= 0) return {};
  // A zoomed picture shows the frame's detail larger: render it that much larger.
  const double zoom = std::max(1.0, std::sqrt(std::abs(transform_.determinant())));
  const double scale = devicePixelRatioF() * zoom;
  return QSize(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)));
}

void VideoFrameWidget::reportBox() {
  if (!boxListener_) return;
  const QSize box = drawnBox();
  if (reportedBox_ == box) return;
  reportedBox_ = box;
  boxListener_(box);
}

void VideoFrameWidget::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  coverPicture();
  reportBox();
}

void VideoFrameWidget::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  reportBox();
}

void VideoFrameWidget::hideEvent(QHideEvent *event) {
  QWidget::hideEvent(event);
  reportBox();
}

void VideoFrameWidget::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // Moved to a screen with another pixel ratio.
  if (event->type() == QEvent::ScreenChangeInternal) {
    coverPicture();
    reportBox();
  }
}

void VideoFrameWidget::setOpacity(qreal opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  coverPicture();
  repaintAll();
}

QRectF VideoFrameWidget::pictureRect() const {
  if (frame_.isNull() || width() <= 0 || height() <= 0) return {};
  QSizeF fitted = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
}

namespace {

QRectF fitted(QSize frame, QSize widget) {
  const QSizeF size = QSizeF(frame).scaled(QSizeF(widget), Qt::KeepAspectRatio);
  return QRectF(QPointF((widget.width() - size.width()) / 2.0, (widget.height() - size.height()) / 2.0), size);
}

QTransform mirrorAbout(const QRectF &target) {
  QTransform world;
  const QPointF c = target.center();
  world.translate(c.x(), c.y());
  world.scale(-1, 1);
  world.translate(-c.x(), -c.y());
  return world;
}

}  // namespace

void VideoFrameWidget::paintEvent(QPaintEvent *) {
  const QRectF target = pictureRect();
  const bool drawFrame = !target.isEmpty() && opacity_ > 0.0;
  const bool drawOverlay = overlay_ && overlay_->opacity > 0.0 && width() > 0 && height() > 0;
  if (!drawFrame && !drawOverlay) return;
  QPainter painter(this);
  if (drawFrame) {
    painter.setOpacity(opacity_);
    if (transform_.isIdentity()) {
      drawFitted(painter, frame_, target, mirrored_);
    } else {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setWorldTransform((mirrored_ ? mirrorAbout(target) : QTransform()) * transform_);
      painter.drawImage(target, frame_);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
  }
  if (drawOverlay) {
    // The ground shows around the overlay's picture only, so the two together are one
    // layer at the overlay's opacity.
    painter.setOpacity(overlay_->opacity);
    painter.setWorldTransform(QTransform());
    const QRectF place = overlay_->frame.isNull() ? QRectF() : fitted(overlay_->frame.size(), size());
    painter.setClipRegion(QRegion(rect()).subtracted(QRegion(place.toAlignedRect())));
    painter.fillRect(rect(), overlay_->ground);
    painter.setClipping(false);
    if (!place.isEmpty()) drawFitted(painter, overlay_->frame, place, mirrored_);
  }
}

// A frame rendered at the size it is drawn covers the device pixels one to one: placed on
// whole pixels and drawn without filtering, Qt copies (or mirrors) its rows instead of
// resampling each pixel. Any other frame is scaled smoothly into its place.
std::optional<QRectF> VideoFrameWidget::oneToOnePixels(QSize frame, const QRectF &place) const {
  const qreal ratio = devicePixelRatioF();
  const QRectF device(place.topLeft() * ratio, place.size() * ratio);
  if (std::abs(device.width() - frame.width()) >= 1.0 || std::abs(device.height() - frame.height()) >= 1.0) return {};
  const QPointF corner = device.center() - QPointF(frame.width(), frame.height()) / 2.0;
  return QRectF(QPointF(std::round(corner.x()), std::round(corner.y())), QSizeF(frame));
}

// The cover lies over an opaque frame drawn one to one, unmoved and at full opacity, on
// whole logical pixels that are whole device pixels too; it is hidden otherwise.
void VideoFrameWidget::coverPicture() {
  std::optional<QRect> cover;
  if (!frame_.isNull() && !frame_.hasAlphaChannel() && opacity_ >= 1.0 && transform_.isIdentity() && !overlay_) {
    const QRectF place = pictureRect();
    if (const std::optional<QRectF> pixels = place.isEmpty() ? std::nullopt : oneToOnePixels(frame_.size(), place)) {
      const qreal ratio = devicePixelRatioF();
      const QRectF logical(pixels->topLeft() / ratio, pixels->size() / ratio);
      const QRect whole = logical.toRect();
      if (QRectF(whole) == logical) cover = whole;
    }
  }
  if (!cover) {
    cover_->hide();
    return;
  }
  cover_->setGeometry(*cover);
  cover_->show();
}

void VideoFrameWidget::drawFitted(QPainter &painter, const QImage &frame, const QRectF &place, bool mirrored,
                                  const QTransform &base) const {
  const qreal ratio = devicePixelRatioF();
  if (const std::optional<QRectF> found = oneToOnePixels(frame.size(), place)) {
    const QRectF &pixels = *found;
    painter.setWorldTransform((mirrored ? mirrorAbout(pixels) : QTransform()) * QTransform::fromScale(1.0 / ratio, 1.0 / ratio) *
                              base);
    painter.drawImage(pixels, frame);
    return;
  }
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setWorldTransform((mirrored ? mirrorAbout(place) : QTransform()) * base);
  painter.drawImage(place, frame);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
}
