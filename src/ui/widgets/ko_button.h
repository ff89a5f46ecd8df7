#pragma once
// The kit's buttons, one factory per role. A role fixes the look and how the button
// takes focus, so the same kind of button behaves the same on every screen.
#include <QString>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"

class QPushButton;
class QToolButton;
class QWidget;

enum class KoButtonRole {
  // Actions of dialogs and pages; focus by Tab and by click.
  Filled,       // the main action: a dark filled button, its glyph in white
  Text,         // the other actions: primary text on no container
  Destructive,  // a text action that removes something, in the error colour
  // Buttons that turn disabled while their work runs; focus by Tab only, since a
  // focused button that turns disabled hands focus on and scrolls the page to it.
  Operation,          // filled
  OperationOutlined,  // outlined, its glyph in main text
  OperationText,      // text
  // Controls inside the practice page; never focused, so the page keeps its keys.
  BarText,  // a text action
  BarChip,  // a plain button that the caller styles (a chip of a strip)
};

// An empty name leaves the object name unset. The glyph is drawn at the theme's
// button icon size in the role's text colour (white on filled ones).
QPushButton *koButton(KoButtonRole role, const QString &text, const QString &name = {}, QWidget *parent = nullptr);
QPushButton *koButton(KoButtonRole role, KoGlyph glyph, const QString &text, const QString &name = {},
                      QWidget *parent = nullptr);

enum class KoIconButtonRole {
  Bar,      // a header icon of the practice page: muted, never focused
  Control,  // a step control: main text, focus by Tab only
};

// A round icon button with its tooltip as accessible name; disabled, the glyph is
// drawn in the line colour.
QToolButton *koIconButton(KoIconButtonRole role, KoGlyph glyph, const QString &tooltip, int iconSize,
                          const QString &name = {}, QWidget *parent = nullptr);

Qt::FocusPolicy koFocusPolicy(KoButtonRole role);
Qt::FocusPolicy koFocusPolicy(KoIconButtonRole role);
