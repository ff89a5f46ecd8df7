/*
 * Builds the button list of an action panel and ties each button to the route that shows it. A
 * click ends the route, either with the row's word or with no value, so whoever awaits the route
 * learns the choice from its result. The rows paint themselves from the current theme at every
 * repaint.
 */
#include "ui/widgets/ko_panel_rows.h"

#include <QAbstractButton>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_overlay.h"

namespace {

constexpr int kRowWidth = 360;
constexpr int kIcon = 24;
constexpr int kInset = 16;

class KoPanelRow : public QAbstractButton {
 public:
  KoPanelRow(KoPanelRowOptions options, QWidget *parent) : QAbstractButton(parent), options_(std::move(options)) {
    setText(options_.text);
    setAccessibleName(options_.text);
    setCursor(Qt::PointingHandCursor);
    // Hover makes Qt repaint the row when the pointer enters or leaves; the tint drawn under
    // underMouse() relies on it.
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(options_.subtitle.isEmpty() ? 52 : 64);
  }
  QSize sizeHint() const override { return {kRowWidth, minimumHeight()}; }

 protected:
  void paintEvent(QPaintEvent *) override {
    const KolvaneTheme &theme = currentKolvaneTheme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      QColor hover = theme.palette.primary;
      hover.setAlphaF(0.08);
      p.setPen(Qt::NoPen);
      p.setBrush(hover);
      p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    const QFont font = theme.font(15);
    p.setFont(font);
    p.setPen(theme.palette.mainText);
    // A row without a word shows just its centred text; its glyph and subtitle are not drawn,
    // though a subtitle still makes it 64 high.
    if (options_.word.isEmpty()) {
      p.drawText(rect(), Qt::AlignCenter, text());
      return;
    }
    int x = kInset;
    if (options_.glyph) {
      paintKoGlyph(p, QRectF(x, (height() - kIcon) / 2.0, kIcon, kIcon), *options_.glyph, options_.iconColour);
      x += kIcon + kInset;
    }
    // In a row 360 wide with a glyph, x is 16 + 24 + 16 = 56 and the text gets 288; without a
    // glyph it gets 328.
    const int textWidth = width() - x - kInset;
    const QFontMetrics m(font);
    if (options_.subtitle.isEmpty()) {
      p.drawText(QRect(x, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft,
                 m.elidedText(text(), Qt::ElideRight, textWidth));
      return;
    }
    const QFont small = theme.font(theme.bodySmall);
    const QFontMetrics s(small);
    // Centres the two lines as one block, with 2 pixels between them.
    const int top = (height() - (m.height() + 2 + s.height())) / 2;
    p.drawText(QRect(x, top, textWidth, m.height()), Qt::AlignLeft, m.elidedText(text(), Qt::ElideRight, textWidth));
    p.setFont(small);
    p.setPen(theme.palette.mutedText);
    p.drawText(QRect(x, top + m.height() + 2, textWidth, s.height()), Qt::AlignLeft,
               s.elidedText(options_.subtitle, Qt::ElideRight, textWidth));
  }

 private:
  KoPanelRowOptions options_;
};

}  // namespace

// The returned list has no parent yet, so the caller must place it; the buttons belong to the
// list.
QWidget *koPanelRows(KoModalRoute *route, const std::vector<KoPanelRowOptions> &rows, const KoPanelRowsLayout &layout) {
  auto *list = new QWidget;
  list->setObjectName(layout.panelName);
  auto *column = new QVBoxLayout(list);
  column->setContentsMargins(0, layout.verticalMargin, 0, layout.verticalMargin);
  column->setSpacing(2);
  for (const KoPanelRowOptions &row : rows) {
    auto *button = new KoPanelRow(row, list);
    button->setObjectName(layout.rowName);
    // The click comes after this function has returned, so the lambda holds its own copy of the
    // word and not a reference into rows.
    const QString word = row.word;
    // With the route as context, the connection ends when the route is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(button, &QAbstractButton::clicked, route, [route, word] {
      if (word.isEmpty()) {
        route->dismiss();
      } else {
        route->close(word);
      }
    });
    column->addWidget(button);
  }
  return list;
}
