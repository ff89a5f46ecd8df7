#include "features/media_library/library_text.h"

#include <QPainter>
#include <QStyle>

#include "ui/theme/kolvane_theme.h"

namespace {

// A one-line plain label ends in an ellipsis where it is cut, and lets a layout make
// it narrower than its text.
class LibraryLabel : public QLabel {
 public:
  using QLabel::QLabel;

  QSize minimumSizeHint() const override {
    if (!singleLine()) return QLabel::minimumSizeHint();
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), QLabel::minimumSizeHint().height()};
  }

 protected:
  void paintEvent(QPaintEvent *event) override {
    const QRect box = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, box.width());
    if (!singleLine() || shown == text()) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter p(this);
    style()->drawItemText(&p, box, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown, foregroundRole());
  }

 private:
  bool singleLine() const { return !wordWrap() && textFormat() == Qt::PlainText && !text().contains(QLatin1Char('\n')); }
};

}  // namespace

QFont libraryFont(const LibraryTextStyle &style) {
  QFont font = currentKolvaneTheme().font(style.pixelSize, style.weight);
  if (style.letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
  return font;
}

void setLibraryLabelText(QLabel *label, const QString &text, const LibraryTextStyle &style) {
  label->setAccessibleName(text);
  if (style.lineHeight > 0) {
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
  auto *label = new LibraryLabel(parent);
  label->setFont(libraryFont(style));
  const QColor colour = style.colour.isValid() ? style.colour : currentKolvaneTheme().palette.mainText;
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
  label->setWordWrap(style.lineHeight > 0);
  setLibraryLabelText(label, text, style);
  return label;
}
