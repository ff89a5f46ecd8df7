#pragma once
// A video view that can be zoomed (1x to 4x) and panned, showing a stored focus when the
// viewport, the focus or the video's aspect ratio changes, and reporting the new focus (or
// none, back at the full view) when a gesture ends. The gestures reach it from the stage's
// tap layer, which lies above every video: zoomAt on the wheel, panBy while dragging, and
// endGesture when the wheel rests or the drag is released.
#include <functional>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QWidget>

#include "core/records/video_focus.h"

class PlayerView;
class QPushButton;

class ZoomableVideo : public QWidget {
  Q_OBJECT
 public:
  using FocusCallback = std::function<void(std::optional<VideoFocus>)>;

  // `child` fills the viewport and gets the transformation as its content transform.
  explicit ZoomableVideo(PlayerView *child, QWidget *parent = nullptr);

  PlayerView *child() const { return child_; }
  // Without a ratio no focus is applied or reported.
  void setAspectRatio(std::optional<double> aspect);
  // The focus to show; applied after the next layout.
  void setStoredFocus(std::optional<VideoFocus> focus);
  // Empty: the zoom is never stored.
  void setFocusCallback(FocusCallback callback) { onFocus_ = std::move(callback); }

  void zoomAt(QPointF position, double factor);
  void panBy(QPointF delta);
  void endGesture();
  // Back to the full view; reports none.
  void reset();

  QTransform transform() const { return transform_; }
  bool zoomed() const { return zoomed_; }
  QPushButton *resetButton() const { return reset_; }

 signals:
  void zoomedChanged(bool zoomed);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void setTransform(const QTransform &transform);
  void scheduleApply();
  void placeReset();

  QPointer<PlayerView> child_;
  QPushButton *reset_;
  QTransform transform_;
  bool zoomed_ = false;
  std::optional<double> aspect_;
  std::optional<VideoFocus> focus_;
  FocusCallback onFocus_;
  struct Applied {
    QSize viewport;
    std::optional<VideoFocus> focus;
    std::optional<double> aspect;
    bool operator==(const Applied &) const = default;
  };
  std::optional<Applied> lastApplied_;
  QTimer wheelRest_;
};
