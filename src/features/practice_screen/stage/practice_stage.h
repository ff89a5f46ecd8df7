#pragma once
// The framed video stage: the mode's content (the reference view, alone or beside
// the places of the comparison and the selfie), then, from the bottom up, the
// preparation countdown, the place of the count display, the playback-preparation
// overlay, the fullscreen toggle and the place of the recording overlay. A single tap
// switches the controls, a double tap fullscreen.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "features/playback/player_view.h"

class FollowRecordingStage;
class PracticeScreenState;
class QLabel;
class QProgressBar;
class QPushButton;
class ZoomableVideo;

class PracticeStage : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeStage(PracticeScreenState *state, QWidget *parent = nullptr);

  // Frame without margin, corners or border.
  void setFullscreen(bool fullscreen);
  bool isFullscreen() const { return fullscreen_; }
  // The mode's content; the reference view moves, it is never made again.
  void refreshMode();
  void setMirrored(bool mirrored);
  // Countdown, preparation overlay and toggle face.
  void refreshTransport();

  PlayerView *referenceView() const { return reference_; }
  // The reference view's zoom, moved with it between the modes.
  ZoomableVideo *referenceZoom() const { return referenceZoom_; }
  // The reference's aspect ratio and stored focus again.
  void refreshZoom();
  QWidget *frame() const;
  QWidget *countdown() const { return countdown_; }
  QLabel *countdownNumber() const { return countdownNumber_; }
  QWidget *preparationOverlay() const { return preparation_; }
  QLabel *preparationLabel() const { return preparationLabel_; }
  QPushButton *fullscreenToggle() const { return toggle_; }
  QWidget *tapArea() const { return taps_; }
  QWidget *countHudSlot() const { return countHud_; }
  QWidget *recordingOverlaySlot() const { return recordingOverlay_; }
  QWidget *compareSlot() const { return compareSlot_; }
  QWidget *followSlot() const { return followSlot_; }
  FollowRecordingStage *followStage() const { return followStage_; }
  // Lays the layers out again (the selfie column changed).
  void relayout() { place(); }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  class Frame;
  void place();
  void singleTap();
  // The visible zoomable video under a point of the tap layer.
  ZoomableVideo *zoomableAt(QPoint tapPosition) const;

  PracticeScreenState *state_;
  bool fullscreen_ = false;
  Frame *frame_;
  QWidget *solo_;
  QWidget *compare_;
  QWidget *compareLeft_;
  QWidget *compareSlot_;
  QWidget *follow_;
  QWidget *followLeft_;
  QWidget *followSlot_;
  FollowRecordingStage *followStage_;
  QPointer<PlayerView> reference_;
  ZoomableVideo *referenceZoom_ = nullptr;
  // A drag on the tap layer pans the zoomable under its start instead of tapping.
  QPointer<ZoomableVideo> dragging_;
  QPoint dragLast_;
  bool dragMoved_ = false;
  QWidget *countdown_;
  QLabel *countdownNumber_;
  QWidget *countHud_;
  QWidget *preparation_;
  QLabel *preparationLabel_;
  QLabel *preparationNote_;
  QWidget *taps_;
  QPushButton *toggle_;
  QWidget *recordingOverlay_;
  QWidget *border_;
  QTimer singleTapTimer_;
  bool afterDoubleClick_ = false;
  int shownMode_ = -1;
};
