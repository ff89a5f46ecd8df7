/*
 * A click asks the state to toggle the ghost and leaves the button itself alone; the label follows
 * when the state signals a page or transport change and refresh() reads ghostOn() again. The
 * constructor calls refresh() once so the label is right before any signal arrives.
 */
#include "features/practice_screen/ghost/ghost_toggle.h"

#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_guard.h"

GhostToggle::GhostToggle(PracticeScreenState *state, QWidget *parent) : QPushButton(parent), state_(state) {
  setObjectName(QStringLiteral("beats-ghost"));
  setProperty("kind", QStringLiteral("text"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->toggleGhost(); }, "ghost toggle"); });
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost toggle"); });
  connect(state_, &PracticeScreenState::transportRevisionChanged, this,
          [this] { koRunGuarded([this] { refresh(); }, "ghost toggle"); });
  refresh();
}

void GhostToggle::refresh() {
  setText(state_->ghostOn() ? QStringLiteral("实验叠影 ON") : QStringLiteral("实验·叠影"));
}
