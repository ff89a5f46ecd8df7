/*
 * Holds one view transform for a child player view and passes each change through setTransform,
 * which also drives the reset button and the zoomed signal. Gestures (zoomAt, panBy) change it at
 * once, while a new viewport, focus or ratio goes through scheduleApply and takes effect on a
 * later event loop pass. The result of a gesture leaves through the focus callback, from
 * endGesture or reset.
 */
#include "features/practice_screen/angles/zoomable_video.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "features/playback/player_view.h"
#include "features/practice_screen/angles/zoom_math.h"
#include "features/practice_screen/practice_screen.h"
#include "ui/widgets/ko_guard.h"

namespace {

// A wheel gesture ends when the wheel has rested this long.
constexpr int kWheelRestMs = 300;

}  // namespace

ZoomableVideo::ZoomableVideo(PlayerView *child, QWidget *parent) : QWidget(parent), child_(child) {
  setObjectName(QStringLiteral("zoomable-video"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  child->setParent(this);
  layout->addWidget(child);
  // Not added to the layout, so it floats over the video and placeReset has to position it after
  // each resize.
  reset_ = new QPushButton(QStringLiteral("重置缩放"), this);
  reset_->setObjectName(QStringLiteral("zoom-reset"));
  reset_->setCursor(Qt::PointingHandCursor);
  reset_->setFocusPolicy(Qt::NoFocus);
  reset_->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0, 0, 0, 150); color: white; border-radius: 8px;"
                                       " padding: 4px 10px; font-size: 12px; }"
                                       "QPushButton:hover { background: rgba(0, 0, 0, 200); }"));
  reset_->hide();
  connect(reset_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { reset(); }, "zoom reset"); });
  wheelRest_.setSingleShot(true);
  wheelRest_.setInterval(kWheelRestMs);
  connect(&wheelRest_, &QTimer::timeout, this, [this] { koRunGuarded([this] { endGesture(); }, "zoom gesture end"); });
}

void ZoomableVideo::setAspectRatio(std::optional<double> aspect) {
  if (aspect_ == aspect) return;
  aspect_ = aspect;
  scheduleApply();
}

void ZoomableVideo::setStoredFocus(std::optional<VideoFocus> focus) {
  focus_ = focus;
  scheduleApply();
}

void ZoomableVideo::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placeReset();
  scheduleApply();
}

// After the current layout pass, and only for the latest (viewport, focus, ratio).
void ZoomableVideo::scheduleApply() {
  const Applied now{size(), focus_, aspect_};
  // An unusable viewport or ratio returns before lastApplied_ is set, so the same focus is still
  // applied once both are usable. An unchanged triple returns too, which leaves a view the user
  // has since zoomed alone.
  if (lastApplied_ == now || !zoom::canApply(QSizeF(size()), aspect_)) return;
  lastApplied_ = now;
  QTimer::singleShot(0, this, [this, now] {
    koRunGuarded(
        [this, now] {
          // Several changes in one pass queue several calls; those holding outdated values stop
          // here.
          if (lastApplied_ != now) return;
          if (auto t = zoom::transformForFocus(QSizeF(now.viewport), now.aspect, now.focus)) setTransform(*t);
        },
        "applying the zoom focus");
  });
}

void ZoomableVideo::zoomAt(QPointF position, double factor) {
  const double s = zoom::largestAxisScale(transform_);
  const double next = std::clamp(s * factor, zoom::kMinScale, zoom::kMaxScale);
  if (next == s) return;
  // Keep the content point under the pointer where it is.
  const QPointF content = transform_.inverted().map(position);
  // From the full view, factor 2 at (100, 50) gives the translation (-100, -50): 100 x 2 - 100 is
  // 100 again.
  QTransform t(next, 0, 0, next, position.x() - content.x() * next, position.y() - content.y() * next);
  setTransform(zoom::bounded(QSizeF(size()), t));
  // Each wheel step restarts the timer, so a run of steps ends in one report.
  wheelRest_.start();
}

void ZoomableVideo::panBy(QPointF delta) {
  if (!zoomed_) return;
  QTransform t = transform_;
  t.setMatrix(t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.dx() + delta.x(), t.dy() + delta.y(), t.m33());
  setTransform(zoom::bounded(QSizeF(size()), t));
}

void ZoomableVideo::endGesture() {
  // Ending by drag release must not leave a wheel timer behind that reports a second time.
  wheelRest_.stop();
  if (!onFocus_) return;
  const zoom::FocusReport report = zoom::focusForTransform(QSizeF(size()), aspect_, transform_);
  if (report.report) onFocus_(report.focus);
}

void ZoomableVideo::reset() {
  setTransform(QTransform());
  if (onFocus_) onFocus_(std::nullopt);
}

void ZoomableVideo::setTransform(const QTransform &transform) {
  transform_ = transform;
  if (child_) child_->setContentTransform(transform_);
  const bool zoomed = zoom::isZoomed(transform_);
  // The child has the new transform by now; the button and the signal follow only when the zoomed
  // state flips.
  if (zoomed == zoomed_) return;
  zoomed_ = zoomed;
  reset_->setVisible(zoomed);
  placeReset();
  if (zoomed) reset_->raise();
  emit zoomedChanged(zoomed);
}

void ZoomableVideo::placeReset() {
  reset_->adjustSize();
  reset_->move(width() - kPracticeMetrics.zoomResetInset - reset_->width(), kPracticeMetrics.zoomResetInset);
}
