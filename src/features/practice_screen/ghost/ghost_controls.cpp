/*
 * Stacks the ghost's toggle button over its offset bar and keeps the button's text in step with
 * the state. A click goes to PracticeScreenState::toggleGhost; the new look comes back through
 * pageChanged or transportRevisionChanged, both of which run refresh().
 */
#include "features/practice_screen/ghost/ghost_controls.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/practice_screen/ghost/ghost_offset_bar.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_guard.h"

GhostControls::GhostControls(PracticeScreenState *state, QWidget *parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("practice-ghost-controls"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  // The button lines up with the beats row's buttons above it.
  auto *row = new QHBoxLayout;
  row->setContentsMargins(kPracticeMetrics.panelPaddingH, 0, kPracticeMetrics.panelPaddingH, 0);
  toggle_ = new QPushButton(this);
  toggle_->setObjectName(QStringLiteral("beats-ghost"));
  toggle_->setProperty("kind", QStringLiteral("text"));
  toggle_->setCursor(Qt::PointingHandCursor);
  // A click leaves the keyboard focus where it was, so key presses keep going to the widget that
  // had it.
  toggle_->setFocusPolicy(Qt::NoFocus);
  connect(toggle_, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->toggleGhost(); }, "ghost toggle"); });
  row->addWidget(toggle_);
  row->addStretch(1);
  column->addLayout(row);
  offset_ = new GhostOffsetBar(state_, this);
  column->addWidget(offset_);
  connect(state_, &PracticeScreenState::pageChanged, this, [this] { koRunGuarded([this] { refresh(); }, "ghost controls"); });
  connect(state_, &PracticeScreenState::transportRevisionChanged, this,
          [this] { koRunGuarded([this] { refresh(); }, "ghost controls"); });
  refresh();
}

void GhostControls::refresh() {
  // Without a pack the whole widget hides, and the offset bar with it. With a pack, the bar still
  // decides its own visibility from whether the ghost is on, so it isn't touched here.
  setVisible(state_->pack().has_value());
  toggle_->setText(state_->ghostOn() ? QStringLiteral("实验叠影 ON") : QStringLiteral("实验·叠影"));
}
