/*
 * Strokes the icons as vector shapes measured from the centre of their box, so one drawing serves
 * any size. koIcon() prepares a transparent pixmap for the screen's pixel ratio and passes its
 * painter to paintKoIcon(), which can also draw straight onto a widget.
 */
#include "ui/widgets/ko_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

void paintKoIcon(QPainter &painter, const QRectF &box, KoIconKind kind, const QColor &colour) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = std::min(box.width(), box.height());
  const QPointF c = box.center();
  // The stroke is a twelfth of the shorter side but at least 1: a 24 box gets 2, an 8 box gets 1
  // instead of 0.67.
  QPen pen(colour, std::max<qreal>(1.0, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (kind) {
    case KoIconKind::Close: {
      const qreal d = s * 0.3;
      painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
      painter.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
      break;
    }
    case KoIconKind::Check: {
      QPainterPath path;
      path.moveTo(c.x() - s * 0.32, c.y() + s * 0.02);
      path.lineTo(c.x() - s * 0.1, c.y() + s * 0.24);
      path.lineTo(c.x() + s * 0.34, c.y() - s * 0.22);
      painter.drawPath(path);
      break;
    }
    case KoIconKind::Minimize:
      painter.drawLine(QPointF(c.x() - s * 0.32, c.y()), QPointF(c.x() + s * 0.32, c.y()));
      break;
    case KoIconKind::Maximize: {
      const qreal d = s * 0.3;
      painter.drawRoundedRect(QRectF(c.x() - d, c.y() - d, 2 * d, 2 * d), s * 0.05, s * 0.05);
      break;
    }
  }
  painter.restore();
}

QIcon koIcon(KoIconKind kind, int size, const QColor &colour) {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  // With the ratio set, painting stays in logical units: size 16 at ratio 2 gives 32 pixels
  // across, still drawn as a 16 by 16 box.
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintKoIcon(painter, QRectF(0, 0, size, size), kind, colour);
  painter.end();
  return QIcon(pixmap);
}
