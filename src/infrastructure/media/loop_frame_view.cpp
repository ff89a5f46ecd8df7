/*
 * Keeps the current image of a loop and repaints its views when it changes: changed() is wired to
 * update(), and the paint that follows reads the image afresh. A view holds its frame through a
 * QPointer, so it draws no image once that object is deleted.
 */
#include "infrastructure/media/loop_frame_view.h"

#include <QPainter>

void LoopFrame::setImage(const QImage &image) {
  if (disposed_) {
    return;
  }
  image_ = image;
  emit changed();
}

void LoopFrame::dispose() {
  if (disposed_) {
    return;
  }
  disposed_ = true;
  image_ = QImage();
  emit changed();
}

LoopFrameView::LoopFrameView(LoopFrame *frame, bool mirrored, QWidget *parent)
    : QWidget(parent), frame_(frame), mirrored_(mirrored) {
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  if (frame != nullptr) {
    connect(frame, &LoopFrame::changed, this, qOverload<>(&QWidget::update));
  }
}

void LoopFrameView::paintEvent(QPaintEvent *) {
  if (!frame_ || frame_->isEmpty()) {
    return;
  }
  const QImage &image = frame_->image();
  // A 1920x1080 image in an 800x600 widget becomes 800x450, placed at (0, 75).
  const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
  const QRect target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                     fitted.height());
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // x becomes width() - x: the shift brings the flipped picture back into the widget.
  if (mirrored_) {
    painter.translate(width(), 0);
    painter.scale(-1, 1);
  }
  painter.drawImage(target, image);
}
