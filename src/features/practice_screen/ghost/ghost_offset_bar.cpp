/*
 * Ties an OffsetSlider to the ghost: moves go to applyGhostOffset, and pageChanged brings the
 * stored offset back.
 */
#include "features/practice_screen/ghost/ghost_offset_bar.h"

#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_guard.h"

GhostOffsetBar::GhostOffsetBar(PracticeScreenState *state, QWidget *parent)
    : OffsetSlider(QStringLiteral("叠影偏移"), QStringLiteral("ghost_offset"), parent), state_(state) {
  connect(this, &OffsetSlider::offsetMoved, this,
          [this](double seconds) { koRunGuarded([this, seconds] { state_->applyGhostOffset(seconds); }, "ghost offset"); });
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost offset"); });
  refresh();
}

void GhostOffsetBar::refresh() {
  const bool on = state_->ghostOn();
  setVisible(on);
  // The slider is set only while the ghost is on; hidden, it keeps its last value.
  if (on) setOffset(state_->ghostOffsetSec());
}
