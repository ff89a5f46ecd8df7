/*
 * Turns a role into a ready button: the role picks the "kind" property, any own style sheet, the
 * glyph colour and the focus policy. Both text button factories end in one shared builder, while
 * icon buttons are built apart because they carry their own disabled picture. The colours are read
 * from the current theme when the button is made.
 */
#include "ui/widgets/ko_button.h"

#include <optional>

#include <QPushButton>
#include <QToolButton>

Qt::FocusPolicy koFocusPolicy(KoButtonRole role) {
  switch (role) {
    case KoButtonRole::Filled:
    case KoButtonRole::Text:
    case KoButtonRole::Destructive:
      return Qt::StrongFocus;
    case KoButtonRole::Operation:
    case KoButtonRole::OperationOutlined:
    case KoButtonRole::OperationText:
      return Qt::TabFocus;
    case KoButtonRole::BarText:
    case KoButtonRole::BarChip:
      return Qt::NoFocus;
  }
  // Reached only by a value outside the enum, since the switch handles each role and has no
  // default.
  return Qt::StrongFocus;
}

Qt::FocusPolicy koFocusPolicy(KoIconButtonRole role) {
  return role == KoIconButtonRole::Bar ? Qt::NoFocus : Qt::TabFocus;
}

namespace {

QPushButton *makeButton(KoButtonRole role, std::optional<KoGlyph> glyph, const QString &text, const QString &name,
                        QWidget *parent) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  auto *button = new QPushButton(text, parent);
  if (!name.isEmpty()) button->setObjectName(name);
  // Stands for the filled roles; the text and outlined roles replace it below.
  QColor glyphColour = p.onPrimary;
  switch (role) {
    case KoButtonRole::Text:
    case KoButtonRole::OperationText:
    case KoButtonRole::BarText:
      button->setProperty("kind", QStringLiteral("text"));
      glyphColour = p.primary;
      break;
    case KoButtonRole::Destructive:
      button->setProperty("kind", QStringLiteral("text"));
      // The own sheet carries the error colour, which the "text" kind alone does not give.
      button->setStyleSheet(koTextButtonSheet(p.error));
      glyphColour = p.error;
      break;
    case KoButtonRole::OperationOutlined:
      button->setProperty("kind", QStringLiteral("outlined"));
      glyphColour = p.mainText;
      break;
    // These leave "kind" unset. A dialog's action bar takes a button with neither a kind nor a
    // style sheet for a filled one and gives it the primary colours.
    case KoButtonRole::Filled:
    case KoButtonRole::Operation:
    case KoButtonRole::BarChip:
      break;
  }
  // Without a glyph the icon stays unset, so the text stands alone.
  if (glyph) {
    const int size = kKolvaneMetrics.buttonIconSize;
    button->setIcon(koGlyphIcon(*glyph, size, glyphColour));
    button->setIconSize(QSize(size, size));
  }
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(koFocusPolicy(role));
  return button;
}

}  // namespace

QPushButton *koButton(KoButtonRole role, const QString &text, const QString &name, QWidget *parent) {
  return makeButton(role, std::nullopt, text, name, parent);
}

QPushButton *koButton(KoButtonRole role, KoGlyph glyph, const QString &text, const QString &name, QWidget *parent) {
  return makeButton(role, glyph, text, name, parent);
}

QToolButton *koIconButton(KoIconButtonRole role, KoGlyph glyph, const QString &tooltip, int iconSize, const QString &name,
                          QWidget *parent) {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  auto *button = new QToolButton(parent);
  if (!name.isEmpty()) button->setObjectName(name);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  const QColor colour = role == KoIconButtonRole::Bar ? p.mutedText : p.mainText;
  QIcon icon;
  icon.addPixmap(koGlyphIcon(glyph, iconSize, colour).pixmap(iconSize, iconSize), QIcon::Normal);
  // Only the normal picture of each glyph icon is taken, so the disabled state shows the line
  // colour and not the faded one that koGlyphIcon makes itself.
  icon.addPixmap(koGlyphIcon(glyph, iconSize, p.lines).pixmap(iconSize, iconSize), QIcon::Disabled);
  button->setIcon(icon);
  button->setIconSize(QSize(iconSize, iconSize));
  button->setCursor(Qt::PointingHandCursor);
  button->setFocusPolicy(koFocusPolicy(role));
  return button;
}
