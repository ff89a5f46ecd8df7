#pragma once
#include <functional>
#include <optional>

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include "core/ports/video_frame_sink.h"

class QPainter;

// Draws one video frame fitted entirely into the widget (aspect ratio kept),
// optionally flipped horizontally about its centre, then moved by a 2-D
// transform (the zoom) and drawn with an opacity (the overlay). Nothing is
// painted outside the picture, so what lies below shows through.
// An overlay frame (the ghost) can be composited over it in the same paint.
// The app's VideoFrameSink: players make it through the registered frame-view factory.
class VideoFrameWidget : public QWidget, public VideoFrameSink {
  Q_OBJECT
 public:
  explicit VideoFrameWidget(QWidget *parent = nullptr);

  void setFrame(const QImage &frame) override;
  QImage frame() const { return frame_; }

  void setMirrored(bool mirrored) override;
  bool mirrored() const { return mirrored_; }
  void setBoxListener(std::function<void(QSize)> listener) override;
  // The device-pixel box frames are drawn into: the widget's size times its zoom; while
  // hidden, the box another widget draws them into (see setBorrowedBox), else empty.
  QSize drawnBox() const;
  // For frames that another widget draws (an overlay) while this one stays hidden.
  void setBorrowedBox(QSize box);

  // Applied after fitting and mirroring, in widget coordinates.
  void setContentTransform(const QTransform &transform);
  QTransform contentTransform() const { return transform_; }

  void setOpacity(qreal opacity);
  qreal opacity() const { return opacity_; }

  // Where the frame lands before the content transform; empty without a frame.
  QRectF pictureRect() const;

  // A second frame painted over the first in the same paint: a ground colour over the
  // whole widget and the frame fitted on its own and flipped with the same flag, both
  // at `opacity` and outside the content transform.
  void setOverlay(const QImage &frame, qreal opacity, QColor ground);
  void clearOverlay();
  bool hasOverlay() const { return overlay_.has_value(); }
  QImage overlayFrame() const { return overlay_ ? overlay_->frame : QImage(); }

 signals:
  // setFrame() was called.
  void frameChanged();

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void reportBox();
  // Where a frame of this size lands on whole device pixels, unscaled; none when it is
  // not drawn at its own size.
  std::optional<QRectF> oneToOnePixels(QSize frame, const QRectF &place) const;
  void coverPicture();
  void repaintAll();
  void drawFitted(QPainter &painter, const QImage &frame, const QRectF &place, bool mirrored,
                  const QTransform &base = QTransform()) const;

  class PictureCover;
  PictureCover *cover_;
  QImage frame_;
  bool mirrored_ = false;
  std::function<void(QSize)> boxListener_;
  std::optional<QSize> reportedBox_;
  QSize borrowedBox_;
  QTransform transform_;
  qreal opacity_ = 1.0;
  struct Overlay {
    QImage frame;
    qreal opacity;
    QColor ground;
  };
  std::optional<Overlay> overlay_;
  // The pace of the frames below, for drawing the overlay along with them.
  QElapsedTimer sinceFrame_;
  qint64 frameGapMs_ = -1;
  QTimer overlayRepaint_;
};
