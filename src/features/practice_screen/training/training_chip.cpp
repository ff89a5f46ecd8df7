/*
 * Shows the run's label and starts or stops the run on a click, keeping no run state of its own.
 */
#include "features/practice_screen/training/training_chip.h"

#include "features/practice_screen/practice_screen_state.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

TrainingChip::TrainingChip(PracticeScreenState *state, QWidget *parent) : QPushButton(parent), state_(state) {
  setObjectName(QStringLiteral("practice-training-chip"));
  setProperty("kind", QStringLiteral("text"));
  setIcon(koGlyphIcon(KoGlyph::Repeat, 16, currentKolvaneTheme().palette.mainText));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QPushButton::clicked, this, [this] { koRunGuarded([this] { state_->configureTraining(); }, "training chip"); });
  // The label is reread only on this signal, so code that changes the run must cause it or the
  // text goes stale.
  connect(state_, &PracticeScreenState::transportRevisionChanged, this, [this] { refresh(); });
  refresh();
}

void TrainingChip::refresh() { setText(state_->trainingLabel()); }
