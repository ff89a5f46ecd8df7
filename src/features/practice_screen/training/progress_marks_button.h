#pragma once
// "练过标记" in the sections' header: opens the marks of the practised sections.
#include <QPushButton>

class PracticeScreenState;

class ProgressMarksButton : public QPushButton {
  Q_OBJECT
 public:
  explicit ProgressMarksButton(PracticeScreenState *state, QWidget *parent = nullptr);
};
