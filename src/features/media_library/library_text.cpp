/*
 * Builds the library's labels from a style, with the line height choosing between wrapped rich
 * text and plain text. libraryLabel() sets font, colour and wrapping once; setLibraryLabelText()
 * changes only the text, so later calls need a style with the same line height setting.
 */
#include "features/media_library/library_text.h"

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_elided_label.h"

QFont libraryFont(const LibraryTextStyle &style) {
  QFont font = currentKolvaneTheme().font(style.pixelSize, style.weight);
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  return font;
}

void setLibraryLabelText(QLabel *label, const QString &text, const LibraryTextStyle &style) {
  // Screen readers get the raw text, without the markup added below.
  label->setAccessibleName(text);
  if (style.lineHeight > 0) {
    // Escaping must precede the line breaks, or the inserted tags would be escaped too.
    QString html = text.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    label->setTextFormat(Qt::RichText);
    // A fixed line height: a percentage would scale the font's own (tall) line.
    label->setText(QStringLiteral("<div style=\"line-height:%1px;\">%2</div>").arg(qRound(style.lineHeight * style.pixelSize)).arg(html));
  } else {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
  }
}

QLabel *libraryLabel(const QString &text, const LibraryTextStyle &style, QWidget *parent) {
  auto *label = new KoElidedLabel(parent);
  label->setFont(libraryFont(style));
  const QColor colour = style.colour.isValid() ? style.colour : currentKolvaneTheme().palette.mainText;
  // HexArgb keeps the colour's alpha, which the default name format drops.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
  label->setWordWrap(style.lineHeight > 0);
  setLibraryLabelText(label, text, style);
  return label;
}
