#pragma once
// The practice bar under the stage: the timeline, the transport row (play, mirror,
// speed, sound), the loop row (range, "调整片段", loop switch, A/B menu), the
// preparation menu, the status line and the shortcut hint. It refreshes in place on
// the transport revision; its buttons are made once.
#include <QAbstractButton>
#include <QWidget>

class KoActionButton;
class PracticeScreenState;
class PracticeSpeedControl;
class PracticeTimeline;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

// An on/off switch: a pill with a sliding knob.
class PracticeSwitch : public QAbstractButton {
 public:
  explicit PracticeSwitch(QWidget *parent = nullptr);
  QSize sizeHint() const override { return {46, 44}; }

 protected:
  void paintEvent(QPaintEvent *event) override;
};

class PracticeBar : public QWidget {
  Q_OBJECT
 public:
  explicit PracticeBar(PracticeScreenState *state, QWidget *parent = nullptr);

  void refresh();

  PracticeTimeline *timeline() const { return timeline_; }
  KoActionButton *playButton() const { return play_; }
  KoActionButton *mirrorButton() const { return mirror_; }
  PracticeSpeedControl *speedControl() const { return speed_; }
  KoActionButton *soundButton() const { return sound_; }
  QLabel *loopRangeLabel() const { return loopRange_; }
  QPushButton *editRangeButton() const { return editRange_; }
  PracticeSwitch *loopSwitch() const { return loopSwitch_; }
  QToolButton *abMenuButton() const { return abMenu_; }
  QPushButton *preparationButton() const { return preparation_; }
  QMenu *preparationMenu() const { return preparationMenu_; }
  QLabel *statusLine() const { return status_; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  PracticeScreenState *state_;
  PracticeTimeline *timeline_;
  KoActionButton *play_;
  KoActionButton *mirror_;
  PracticeSpeedControl *speed_;
  KoActionButton *sound_;
  QLabel *loopRange_;
  QPushButton *editRange_;
  PracticeSwitch *loopSwitch_;
  QToolButton *abMenu_;
  QPushButton *preparation_;
  QMenu *preparationMenu_;
  QLabel *status_;
};

// The play button's options for the state's face (practice bar and fullscreen row).
struct KoActionButtonOptions;
KoActionButtonOptions practicePlayButtonOptions(PracticeScreenState *state);
