#pragma once
// The training chip under the sections: the run's label, and a tap sets up or stops the run.
#include <QPushButton>

class PracticeScreenState;

class TrainingChip : public QPushButton {
  Q_OBJECT
 public:
  explicit TrainingChip(PracticeScreenState *state, QWidget *parent = nullptr);

 private:
  void refresh();
  PracticeScreenState *state_;
};
