#pragma once
// The ghost's controls in "节拍与进阶": its on/off button and, while it is on, its
// offset bar.
#include <QWidget>

class GhostOffsetBar;
class PracticeScreenState;
class QPushButton;

class GhostControls : public QWidget {
  Q_OBJECT
 public:
  explicit GhostControls(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();
  QPushButton *toggle() const { return toggle_; }
  GhostOffsetBar *offset() const { return offset_; }

 private:
  PracticeScreenState *state_;
  QPushButton *toggle_;
  GhostOffsetBar *offset_;
};
