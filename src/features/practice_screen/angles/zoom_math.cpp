/*
 * Converts between a stored focus, which is a point in the picture as fractions plus a scale, and
 * the transform that puts that point at the viewport's centre. The two directions share one fitted
 * picture size, so a focus survives the round trip within the clamps.
 */
#include "features/practice_screen/angles/zoom_math.h"

#include <algorithm>
#include <cmath>

namespace zoom {

// Fits the picture inside the viewport: 400 by 800 with aspect 2 gives 400 by 200, leaving bands
// above and below.
QSizeF contentSize(QSizeF viewport, double aspect) {
  const double width = std::min(viewport.width(), viewport.height() * aspect);
  return QSizeF(width, width / aspect);
}

double largestAxisScale(const QTransform &t) {
  const double sx = std::hypot(t.m11(), t.m12());
  const double sy = std::hypot(t.m21(), t.m22());
  return std::max(sx, sy);
}

bool isZoomed(const QTransform &transform) { return largestAxisScale(transform) > kZoomedAbove; }

bool canApply(QSizeF viewport, std::optional<double> aspect) {
  return aspect && std::isfinite(*aspect) && *aspect > 0 && viewport.width() > 0 && viewport.height() > 0;
}

std::optional<QTransform> transformForFocus(QSizeF viewport, std::optional<double> aspect,
                                            const std::optional<VideoFocus> &focus) {
  if (!canApply(viewport, aspect)) return std::nullopt;
  if (!focus) return QTransform();
  const double w = viewport.width();
  const double h = viewport.height();
  const QSizeF content = contentSize(viewport, *aspect);
  const double s = focus->scale();
  // With viewport and picture 400 wide, x 0.75 and scale 2, tx is 200 - 300 * 2 = -400, which
  // brings point 300 to the centre at 200.
  const double tx = w / 2 - ((w - content.width()) / 2 + focus->x() * content.width()) * s;
  const double ty = h / 2 - ((h - content.height()) / 2 + focus->y() * content.height()) * s;
  return QTransform(s, 0, 0, s, tx, ty);
}

FocusReport focusForTransform(QSizeF viewport, std::optional<double> aspect, const QTransform &transform) {
  // An empty report means nothing could be measured, unlike the next return, which reports a
  // picture that is not zoomed.
  if (!canApply(viewport, aspect)) return {};
  const double s = std::clamp(largestAxisScale(transform), kMinScale, kMaxScale);
  if (!(s > kZoomedAbove)) return FocusReport{true, std::nullopt};
  const double w = viewport.width();
  const double h = viewport.height();
  const QSizeF content = contentSize(viewport, *aspect);
  const double x = std::clamp(((w / 2 - transform.dx()) / s - (w - content.width()) / 2) / content.width(), 0.0, 1.0);
  const double y =
      std::clamp(((h / 2 - transform.dy()) / s - (h - content.height()) / 2) / content.height(), 0.0, 1.0);
  return FocusReport{true, VideoFocus(x, y, s)};
}

QTransform bounded(QSizeF viewport, const QTransform &transform) {
  const double s = std::clamp(largestAxisScale(transform), kMinScale, kMaxScale);
  const double w = viewport.width();
  const double h = viewport.height();
  // At width 400 and scale 2, tx stays within -400 to 0, so no gap opens at either edge.
  const double tx = std::clamp(transform.dx(), std::min(0.0, w - w * s), 0.0);
  const double ty = std::clamp(transform.dy(), std::min(0.0, h - h * s), 0.0);
  return QTransform(s, 0, 0, s, tx, ty);
}

}  // namespace zoom
