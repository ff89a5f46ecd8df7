/*
 * Paints and sizes a tab whose look follows from a selected flag fixed at construction and from
 * the enabled, hover and pressed states. sizeHint() and paintEvent() build on the same font,
 * paddings and check mark width, so a change to one has to be made in the other. A click only runs
 * the callback; it does not change the selection.
 */
#include "ui/widgets/ko_mode_tab.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_text_fit.h"

namespace {
constexpr int kLeftGap = 6;   // space on the tab's left
constexpr int kPadH = 14;
constexpr int kCheck = 14;
constexpr int kCheckGap = 5;
constexpr int kPadV = 8;      // above and below the label, inside the underline
constexpr int kUnderline = 2;
}  // namespace

KoModeTab::KoModeTab(QString label, bool selected, std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent), selected_(selected), onPressed_(std::move(onPressed)) {
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  // The checked state mirrors selected_ for code that asks the button itself; painting reads
  // selected_.
  setChecked(selected_);
  setFont(labelFont());
  setEnabled(true);
  setCursor(onPressed_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The callback runs guarded, and an empty one makes the click do nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    koRunGuarded(onPressed_, "mode tab");
  });
}

QFont KoModeTab::labelFont() const { return currentKolvaneTheme().font(13, selected_ ? QFont::DemiBold : QFont::Normal); }

QColor KoModeTab::textColour() const {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  if (!isEnabled()) return p.disabledContent;
  return selected_ ? p.primary : p.secondaryText;
}

QColor KoModeTab::underlineColour() const {
  if (!selected_) return Qt::transparent;
  return isEnabled() ? currentKolvaneTheme().palette.mainText : currentKolvaneTheme().palette.disabledContent;
}

QSize KoModeTab::sizeHint() const {
  const QFont font = labelFont();
  const QFontMetrics fm(font);
  // A selected tab needs 14 + 5 more for its check mark: a 40 wide label gives 59 of content, 87
  // with padding and 93 with the left gap. A 20 wide unselected label would give 48, so the
  // minimum of 56 applies and the tab is 62 wide.
  int content = koTextWidth(font, text()) + (selected_ ? kCheck + kCheckGap : 0);
  const int w = kLeftGap + std::max(56, 2 * kPadH + content);
  const int h = std::max(44, 2 * kPadV + std::max(fm.height(), kCheck) + kUnderline);
  return {w, h};
}

void KoModeTab::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void KoModeTab::leaveEvent(QEvent *event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void KoModeTab::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF button(kLeftGap, 0, width() - kLeftGap, height());
  const QColor fg = textColour();
  // Hover and press feedback is drawn only when there is a callback to run, in a light tint of the
  // text colour.
  if (onPressed_ && isEnabled() && (hovered_ || isDown())) {
    QColor ink = fg;
    ink.setAlphaF(isDown() ? 0.1 : 0.08);
    QPainterPath path;
    path.addRoundedRect(button, 4, 4);
    p.fillPath(path, ink);
  }
  const QFont font = labelFont();
  const QFontMetrics fm(font);
  const int checkW = selected_ ? kCheck + kCheckGap : 0;
  // A tab squeezed below its text's width ends its label in an ellipsis.
  const QString label = koFitText(font, text(), int(button.width()) - 2 * kPadH - checkW);
  const int textW = koTextWidth(font, label);
  const int contentW = textW + checkW;
  const int lineH = std::max(fm.height(), kCheck);
  const qreal boxH = 2 * kPadV + lineH + kUnderline;
  // The label box is centred in the height: with a line height of 18 it is 36 tall, so in a 44
  // high tab it starts at 4 and the underline fills 38 to 40.
  const qreal top = button.top() + (button.height() - boxH) / 2;
  qreal x = button.left() + (button.width() - contentW) / 2;
  // Kept before x moves past the check mark, so that the underline spans both the mark and the
  // label.
  const qreal left = x;
  if (selected_) {
    paintKoGlyph(p, QRectF(x, top + kPadV + (lineH - kCheck) / 2.0, kCheck, kCheck), KoGlyph::Check, fg);
    x += kCheck + kCheckGap;
  }
  p.setFont(font);
  p.setPen(fg);
  p.drawText(QRectF(x, top + kPadV, textW + 1, lineH), Qt::AlignVCenter | Qt::AlignLeft, label);
  p.fillRect(QRectF(left, top + boxH - kUnderline, contentW, kUnderline), underlineColour());
}
