#include "ui/widgets/video_frame_widget.h"

#include <algorithm>

#include <QPainter>

namespace {
// The players below the UI make their views through this factory.
const bool registered = [] {
  registerVideoFrameViewFactory([](QWidget *parent) -> QWidget * { return new VideoFrameWidget(parent); });
  return true;
}();
}  // namespace

VideoFrameWidget::VideoFrameWidget(QWidget *parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void VideoFrameWidget::setFrame(const QImage &frame) {
  frame_ = frame;
  update();
}

void VideoFrameWidget::setMirrored(bool mirrored) {
  if (mirrored_ == mirrored) return;
  mirrored_ = mirrored;
  update();
}

void VideoFrameWidget::setContentTransform(const QTransform &transform) {
  transform_ = transform;
  update();
}

void VideoFrameWidget::setOpacity(qreal opacity) {
  opacity_ = std::clamp(opacity, 0.0, 1.0);
  update();
}

QRectF VideoFrameWidget::pictureRect() const {
  if (frame_.isNull() || width() <= 0 || height() <= 0) return {};
  QSizeF fitted = QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
  return QRectF(QPointF((width() - fitted.width()) / 2.0, (height() - fitted.height()) / 2.0), fitted);
}

void VideoFrameWidget::paintEvent(QPaintEvent *) {
  const QRectF target = pictureRect();
  if (target.isEmpty() || opacity_ <= 0.0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setOpacity(opacity_);
  QTransform world;
  if (mirrored_) {
    const QPointF c = target.center();
    world.translate(c.x(), c.y());
    world.scale(-1, 1);
    world.translate(-c.x(), -c.y());
  }
  painter.setWorldTransform(world * transform_);
  painter.drawImage(target, frame_);
}
