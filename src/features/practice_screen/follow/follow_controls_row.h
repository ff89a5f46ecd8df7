#pragma once
// The follow controls row of the controls panel: the status line, the selfie mirror
// switch, the main record button, the take history and "回看".
#include <QWidget>

class PracticeScreenState;
class QLabel;
class QPushButton;
class KoActionButton;
class KoSpinner;

class FollowControlsRow : public QWidget {
  Q_OBJECT
 public:
  explicit FollowControlsRow(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

  QLabel *statusLabel() const { return status_; }
  KoActionButton *mirrorSwitch() const { return mirror_; }
  QPushButton *mainButton() const { return main_; }
  KoActionButton *historyButton() const { return history_; }
  KoActionButton *reviewButton() const { return review_; }

 private:
  PracticeScreenState *state_;
  QLabel *status_;
  KoActionButton *mirror_;
  QPushButton *main_;
  KoSpinner *mainSpinner_;
  KoActionButton *history_;
  KoActionButton *review_;
};
