#pragma once
// The ghost's on/off button. The page puts it at the end of the beats row's buttons,
// where the ghost is found among the other practice aids.
#include <QPushButton>

class PracticeScreenState;

class GhostToggle : public QPushButton {
  Q_OBJECT
 public:
  explicit GhostToggle(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

 private:
  PracticeScreenState *state_;
};
