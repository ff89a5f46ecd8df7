/*
 * Paints a labelled button from an options value and the current theme. setOptions swaps that
 * value and refreshes what changed; sizeHint and paintEvent measure with the same font and
 * constants, so they agree on the room a label needs. The look follows options_.selected, not the
 * checked state that a click toggles, so the owner must pass new options to show a new selection.
 */
#include "ui/widgets/ko_action_button.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_glyphs.h"
#include "ui/widgets/ko_guard.h"
#include "ui/widgets/ko_text_fit.h"

namespace {
constexpr int kIcon = 17;
constexpr int kGap = 6;
constexpr int kPadH = 13;
constexpr int kPadV = 11;
}  // namespace

KoActionButton::KoActionButton(KoActionButtonOptions options, QWidget *parent) : QAbstractButton(parent), options_(std::move(options)) {
  setText(options_.label);
  setCheckable(true);
  setChecked(options_.selected);
  setAccessibleName(options_.label);
  if (!options_.tooltip.isEmpty()) setToolTip(options_.tooltip);
  setFont(labelFont());
  setCursor(options_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, [this] {
    // Reads options_ at click time, so a callback replaced through setOptions is the one that
    // runs.
    koRunGuarded(options_.onTap, "action button");
  });
}

void KoActionButton::setOptions(KoActionButtonOptions options) {
  // These comparisons must all run before the move below overwrites options_.
  const bool relabel = options.label != options_.label;
  const bool refont = options.primary != options_.primary;
  // For the icon only its presence counts, as any icon is drawn in the same 17 px box.
  const bool resized = relabel || refont || options.icon.has_value() != options_.icon.has_value() ||
                       options.selected != options_.selected;
  const bool retip = options.tooltip != options_.tooltip;
  const bool recursor = bool(options.onTap) != bool(options_.onTap);
  options_ = std::move(options);
  if (relabel) {
    setText(options_.label);
    setAccessibleName(options_.label);
  }
  // Compared with the checked state rather than the old options, since a click may have toggled
  // it: after a tap, passing selected = false again still unchecks the button.
  if (isChecked() != options_.selected) setChecked(options_.selected);
  if (retip) setToolTip(options_.tooltip);
  if (refont) setFont(labelFont());
  if (recursor) setCursor(options_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (resized) updateGeometry();
  update();
}

QFont KoActionButton::labelFont() const {
  return currentKolvaneTheme().font(13, options_.primary ? QFont::DemiBold : QFont::Medium);
}

QColor KoActionButton::foreground() const {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  if (!isEnabled()) return options_.primary ? p.mutedText : p.disabledContent;
  if (options_.primary) return Qt::white;
  return options_.selected ? p.primary : p.mainText;
}

QColor KoActionButton::background() const {
  const KolvanePalette &p = currentKolvaneTheme().palette;
  if (options_.primary) return isEnabled() ? p.mainText : p.lines;
  return options_.selected ? p.selectedBackground : QColor(Qt::transparent);
}

QSize KoActionButton::sizeHint() const {
  const QFont font = labelFont();
  const QFontMetrics fm(font);
  // A 40 px label with an icon needs 26 + 40 + 23 = 89 px. A text height of 16 gives 22 + 17 = 39,
  // which the minimum below raises to 44.
  int w = 2 * kPadH + koTextWidth(font, options_.label);
  if (showsLeadingIcon()) w += kIcon + kGap;
  const int h = 2 * kPadV + std::max(kIcon, fm.height());
  return {std::max(44, w), std::max(44, h)};
}

void KoActionButton::enterEvent(QEnterEvent *event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void KoActionButton::leaveEvent(QEvent *event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void KoActionButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  QPainterPath shape;
  // Capped at half the height, where the ends become half circles.
  const qreal radius = std::min(cornerRadius(), box.height() / 2);
  shape.addRoundedRect(box, radius, radius);
  p.fillPath(shape, background());
  // Without a callback there is no hover, press or focus tint, so the button does not seem to
  // react.
  if (options_.onTap && isEnabled() && (hovered_ || isDown() || hasFocus())) {
    QColor ink = currentKolvaneTheme().palette.primary;
    ink.setAlphaF(isDown() || hasFocus() ? 0.16 : 0.08);
    p.fillPath(shape, ink);
  }
  const QFont font = labelFont();
  const int iconW = showsLeadingIcon() ? kIcon + kGap : 0;
  // A button squeezed below its text's width ends its label in an ellipsis.
  const QString label = koFitText(font, options_.label, width() - 2 * kPadH - iconW);
  // Measured after the fit, so a shortened label is centred by the text that is really drawn.
  const int textW = koTextWidth(font, label);
  const int contentW = textW + iconW;
  qreal x = (width() - contentW) / 2.0;
  const QColor fg = foreground();
  if (showsLeadingIcon()) {
    const QRectF iconBox(x, (height() - kIcon) / 2.0, kIcon, kIcon);
    if (options_.icon) {
      options_.icon->paint(&p, iconBox.toRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    } else {
      paintKoGlyph(p, iconBox, KoGlyph::Check, fg);
    }
    x += kIcon + kGap;
  }
  p.setFont(font);
  p.setPen(fg);
  p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}
