/*
 * Measures one-line text in whole pixels, and cuts or wraps text by that same measure so that
 * sizing and elision agree.
 */
#include "ui/widgets/ko_text_fit.h"

#include <cmath>

#include <QFontMetricsF>
#include <QTextLayout>

// An advance of 40.2 gives 41, so a label sized by this is not elided.
int koTextWidth(const QFont &font, const QString &text) {
  return int(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QString koFitText(const QFont &font, const QString &text, int width) {
  if (width >= koTextWidth(font, text)) return text;
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

QString koFitLines(const QFont &font, const QString &text, int width, int maxLines) {
  if (maxLines <= 0 || width <= 0) return {};
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With maxLines of 1 this holds for the first line already, so the whole text is elided as one
    // line.
    if (lines.size() == maxLines - 1) {
      // The last line takes the rest of the text, elided when it does not fit.
      lines << koFitText(font, text.mid(line.textStart()).trimmed(), width);
      break;
    }
    // Trimming drops the space left at the wrap point.
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}
