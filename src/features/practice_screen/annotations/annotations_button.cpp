/*
 * Sets up a text-style push button whose click opens the annotation panel through the guarded
 * runner.
 */
#include "features/practice_screen/annotations/annotations_button.h"

#include "features/practice_screen/practice_screen_state.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"

AnnotationsButton::AnnotationsButton(PracticeScreenState *state, QWidget *parent)
    : QPushButton(QStringLiteral("标注 / 音乐段落 / 成员统计"), parent) {
  setObjectName(QStringLiteral("practice-annotations"));
  setProperty("kind", QStringLiteral("text"));
  setIcon(koGlyphIcon(KoGlyph::Bookmark, 16, currentKolvaneTheme().palette.mainText));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  // The state is the connection's context object, so Qt drops the connection when the state is
  // destroyed and a later click cannot reach a dangling pointer.
  connect(this, &QPushButton::clicked, state,
          [state] { koRunGuarded([state] { state->openAnnotations(); }, "annotations"); });
}
