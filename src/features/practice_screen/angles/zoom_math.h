#pragma once
// The geometry of a zoomable video view: the video fitted into the viewport, the view that
// puts a stored focus point in the middle, and the focus read back from a view. The focus
// fractions refer to the displayed video, not to the viewport, so a resized viewport keeps
// the same part of the video in the middle.
#include <optional>

#include <QSizeF>
#include <QTransform>

#include "core/records/video_focus.h"

namespace zoom {

inline constexpr double kMinScale = 1.0;
inline constexpr double kMaxScale = 4.0;
// Scales at or below this count as the full view.
inline constexpr double kZoomedAbove = 1.02;

// The video of aspect ratio a fitted into the viewport: width min(W, H x a), height width / a.
QSizeF contentSize(QSizeF viewport, double aspect);
// The largest scale on either axis of the transform.
double largestAxisScale(const QTransform &transform);
bool isZoomed(const QTransform &transform);
// A usable viewport and aspect ratio: both sides positive, the ratio finite and positive.
bool canApply(QSizeF viewport, std::optional<double> aspect);
// The view showing `focus` (the identity for none); none when the viewport or ratio is unusable.
std::optional<QTransform> transformForFocus(QSizeF viewport, std::optional<double> aspect,
                                            const std::optional<VideoFocus> &focus);

// What the end of a gesture reports: nothing (unusable viewport or ratio), the full view
// (focus none: the stored focus goes), or a focus.
struct FocusReport {
  bool report = false;
  std::optional<VideoFocus> focus;
  bool operator==(const FocusReport &) const = default;
};
FocusReport focusForTransform(QSizeF viewport, std::optional<double> aspect, const QTransform &transform);

// Keeps the scaled content covering the viewport: scale clamped to 1-4 about the same
// point, translation limited so no empty band opens at an edge.
QTransform bounded(QSizeF viewport, const QTransform &transform);

}  // namespace zoom
