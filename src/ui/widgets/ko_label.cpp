/*
 * Builds themed labels and sets their text, choosing rich text when the style has a line height
 * and plain text otherwise, so later text changes should pass the same style.
 */
#include "ui/widgets/ko_label.h"

#include "ui/widgets/ko_elided_label.h"

void setKoLabelText(QLabel *label, const QString &text, const KolvaneTextStyle &style) {
  label->setAccessibleName(text);
  if (style.lineHeight > 0) {
    // Escaping comes before the line breaks are put in; the other way round, the <br> tags would
    // be escaped too and show as text.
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

QLabel *koLabel(const QString &text, const KolvaneTextStyle &style, QWidget *parent) {
  const KolvaneTheme &theme = currentKolvaneTheme();
  auto *label = new KoElidedLabel(parent);
  label->setFont(theme.font(style));
  // A style without a valid colour of its own takes the theme's main text colour.
  const QColor colour = style.colour.isValid() ? style.colour : theme.palette.mainText;
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
  label->setWordWrap(style.lineHeight > 0);
  setKoLabelText(label, text, style);
  return label;
}
