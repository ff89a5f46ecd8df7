#pragma once
// "标注 / 音乐段落 / 成员统计": opens the annotation sheet.
#include <QPushButton>

class PracticeScreenState;

class AnnotationsButton : public QPushButton {
  Q_OBJECT
 public:
  explicit AnnotationsButton(PracticeScreenState *state, QWidget *parent = nullptr);
};
