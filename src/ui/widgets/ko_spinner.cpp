/*
 * Draws a turning arc over a full ring, with the arc's shape computed from elapsed time at each
 * paint. The timer merely requests repaints, so late or dropped ticks make the motion coarser but
 * not slower.
 */
#include "ui/widgets/ko_spinner.h"

#include <cmath>

#include <QPainter>

#include "ui/theme/kolvane_theme.h"

KoSpinner::KoSpinner(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter) {
  setObjectName(QStringLiteral("ko-spinner"));
  setFixedSize(diameter_, diameter_);
  setAccessibleName(QStringLiteral("progress"));
  timer_.setInterval(16);
  connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
  clock_.start();
}

void KoSpinner::showEvent(QShowEvent *) { timer_.start(); }

void KoSpinner::hideEvent(QHideEvent *) { timer_.stop(); }

void KoSpinner::paintEvent(QPaintEvent *) {
  const KolvanePalette &palette = currentKolvaneTheme().palette;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A diameter of 36 gives a stroke of 4; below 18 the minimum of 2 applies.
  const qreal stroke = std::max(2.0, diameter_ / 9.0);
  // The pen is centred on the outline, so half a stroke is taken off each side to keep the ring
  // inside the widget.
  const QRectF box = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  p.setPen(QPen(palette.lines, stroke, Qt::SolidLine, Qt::FlatCap));
  p.drawEllipse(box);
  // The arc grows and shrinks while it turns (one turn every 1.4 s).
  const qreal t = (clock_.elapsed() % 1400) / 1400.0;
  // The span goes from 40 degrees at t = 0 to 270 at t = 0.5 and back.
  const qreal span = 40 + 230 * (0.5 - 0.5 * std::cos(2 * M_PI * t));
  const qreal start = -360.0 * t * 1.5 - span / 2;
  p.setPen(QPen(palette.primary, stroke, Qt::SolidLine, Qt::RoundCap));
  p.drawArc(box, int(start * 16), int(span * 16));
}
