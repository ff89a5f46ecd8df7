#pragma once
// "叠影偏移": the ghost's offset from the reference, shown while the ghost is on.
#include "features/practice_screen/support/offset_slider.h"

class PracticeScreenState;

class GhostOffsetBar : public OffsetSlider {
  Q_OBJECT
 public:
  explicit GhostOffsetBar(PracticeScreenState *state, QWidget *parent = nullptr);
  void refresh();

 private:
  PracticeScreenState *state_;
};
