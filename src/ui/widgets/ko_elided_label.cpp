/*
 * Draws a single plain line with an ellipsis when it is too wide, and leaves other text to QLabel.
 */
#include "ui/widgets/ko_elided_label.h"

#include <QPainter>
#include <QStyle>

QSize KoElidedLabel::minimumSizeHint() const {
  if (!singleLine()) return QLabel::minimumSizeHint();
  const QMargins m = contentsMargins();
  // Only the margins count as minimum width, so a layout can shrink the label below its text.
  return {m.left() + m.right(), QLabel::minimumSizeHint().height()};
}

void KoElidedLabel::paintEvent(QPaintEvent *event) {
  const QRect box = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
  // Text that fits takes QLabel's own drawing.
  if (!singleLine() || shown == text()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter p(this);
  style()->drawItemText(&p, box, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown, foregroundRole());
}

bool KoElidedLabel::singleLine() const {
  return !wordWrap() && textFormat() == Qt::PlainText && !text().contains(QLatin1Char('\n'));
}
