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

class PracticeScreenState;
class QLabel;
class QProgressBar;
class QPushButton;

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

 protected:
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  class Frame;
  void place();
  void singleTap();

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
  QPointer<PlayerView> reference_;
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
