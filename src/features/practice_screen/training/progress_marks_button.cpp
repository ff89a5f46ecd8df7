/*
 * A text button that opens the progress matrix through the screen state.
 */
#include "features/practice_screen/training/progress_marks_button.h"

#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_guard.h"

ProgressMarksButton::ProgressMarksButton(PracticeScreenState *state, QWidget *parent)
    : QPushButton(QStringLiteral("练过标记"), parent) {
  setObjectName(QStringLiteral("practice-progress-marks"));
  setProperty("kind", QStringLiteral("text"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // With the state as context object, Qt drops the connection when the state is destroyed, so a
  // later click cannot use the captured pointer.
  connect(this, &QPushButton::clicked, state,
          [state] { koRunGuarded([state] { state->openProgressMatrix(); }, "progress marks"); });
}
