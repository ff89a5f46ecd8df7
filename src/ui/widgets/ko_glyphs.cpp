/*
 * Draws the icons as vector strokes and fills, and wraps them into QIcons. Most shapes are given
 * in points of a 24-unit grid that is scaled to the target box, while a few use fractions of its
 * side directly. The icon builder runs the same painting code twice, once for the normal and once
 * for the disabled picture, so the two differ only in colour.
 */
#include "ui/widgets/ko_glyphs.h"

#include "ui/theme/kolvane_theme.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

void paintKoGlyph(QPainter &painter, const QRectF &box, KoGlyph glyph, const QColor &colour) {
  // Paired with the restore at the end, so the caller's pen, brush and hints survive. Each case
  // must leave by break and not by return, or the restore is skipped.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The shorter side sets the scale and the glyph is centred in the rest. A box of 48 by 24 at the
  // origin gives s = 24, u = 1 and a centre of (24, 12), so grid point (3, 3) lands at (15, 3).
  const qreal s = std::min(box.width(), box.height());
  const QPointF c = box.center();
  // Drawn on a 24-unit grid centred in the box.
  const qreal u = s / 24.0;
  auto at = [&](qreal x, qreal y) { return QPointF(c.x() + (x - 12) * u, c.y() + (y - 12) * u); };
  auto rect = [&](qreal x, qreal y, qreal w, qreal h) { return QRectF(at(x, y), QSizeF(w * u, h * u)); };
  // The stroke scales with the glyph but never gets thinner than 1. At size 24 it is 1.8 and at 18
  // it is 1.35; at 12 it would be 0.9 and is raised to 1.
  QPen pen(colour, std::max<qreal>(1.0, 1.8 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // Two grid units wide, against 1.8 for the normal pen.
  const QPen heavy(colour, std::max<qreal>(1.0, s / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  switch (glyph) {
    case KoGlyph::Help: {
      painter.drawEllipse(rect(3, 3, 18, 18));
      QPainterPath q;
      q.moveTo(at(9.4, 9.6));
      q.cubicTo(at(9.4, 6.6), at(14.6, 6.6), at(14.6, 9.6));
      q.cubicTo(at(14.6, 11.6), at(12, 11.8), at(12, 14));
      painter.drawPath(q);
      // The dot is filled without an outline, so the pen does not add to its radius.
      painter.setBrush(colour);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(at(12, 17), 1.2 * u, 1.2 * u);
      break;
    }
    case KoGlyph::Settings: {
      // Eight teeth, 45 degrees apart, each from the rim of the larger circle at 6.5 out to 9.5.
      // With i = 2 the line runs from (12, 18.5) to (12, 21.5), downwards because y grows towards
      // the bottom.
      for (int i = 0; i < 8; ++i) {
        const qreal a = i * M_PI / 4;
        painter.drawLine(at(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)), at(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a)));
      }
      painter.drawEllipse(at(12, 12), 6.5 * u, 6.5 * u);
      painter.drawEllipse(at(12, 12), 2.8 * u, 2.8 * u);
      break;
    }
    case KoGlyph::Plus:
      painter.drawLine(at(12, 5), at(12, 19));
      painter.drawLine(at(5, 12), at(19, 12));
      break;
    case KoGlyph::Film: {
      painter.drawRoundedRect(rect(4, 3, 16, 18), 2 * u, 2 * u);
      painter.drawLine(at(8, 3), at(8, 21));
      painter.drawLine(at(16, 3), at(16, 21));
      // Short lines between the outer edge and the inner rails at 8 and 16 mark the perforations;
      // the middle stays empty.
      for (qreal y : {7.5, 12.0, 16.5}) {
        painter.drawLine(at(4, y), at(8, y));
        painter.drawLine(at(16, y), at(20, y));
      }
      break;
    }
    case KoGlyph::Play: {
      QPainterPath path;
      path.moveTo(at(8, 5));
      path.lineTo(at(19, 12));
      path.lineTo(at(8, 19));
      path.closeSubpath();
      // The pen stays on, so the filled triangle gets round corners and grows by half a stroke on
      // each side.
      painter.setBrush(colour);
      painter.drawPath(path);
      break;
    }
    case KoGlyph::FolderOpen: {
      QPainterPath path;
      path.moveTo(at(3, 18));
      path.lineTo(at(3, 6));
      path.lineTo(at(9, 6));
      path.lineTo(at(11, 8));
      path.lineTo(at(18, 8));
      path.lineTo(at(18, 11));
      // Left open on purpose of the shape: it ends at (18, 11), on the top edge of the lid drawn
      // next, which closes the outline.
      painter.drawPath(path);
      QPainterPath lid;
      lid.moveTo(at(3, 18));
      lid.lineTo(at(6, 11));
      lid.lineTo(at(21, 11));
      lid.lineTo(at(18, 18));
      lid.closeSubpath();
      painter.drawPath(lid);
      break;
    }
    case KoGlyph::MoreHorizontal:
      painter.setBrush(colour);
      painter.setPen(Qt::NoPen);
      // Centres 6 apart with a radius of 1.9 leave gaps of 2.2 between the dots.
      for (qreal x : {6.0, 12.0, 18.0}) painter.drawEllipse(at(x, 12), 1.9 * u, 1.9 * u);
      break;
    case KoGlyph::Rename: {
      QPainterPath pencil;
      pencil.moveTo(at(5, 19));
      pencil.lineTo(at(6, 15));
      pencil.lineTo(at(15.5, 5.5));
      pencil.lineTo(at(18.5, 8.5));
      pencil.lineTo(at(9, 18));
      pencil.closeSubpath();
      painter.drawPath(pencil);
      // Both ends lie on the long edges of the pencil, so this line cuts off its tip end cleanly;
      // moving an edge means moving these points too.
      painter.drawLine(at(13.5, 7.5), at(16.5, 10.5));
      painter.drawLine(at(12, 20), at(19, 20));
      break;
    }
    case KoGlyph::FindInPage: {
      QPainterPath page;
      // The outline stops at (18, 11) and starts again at (15, 20), which leaves the lower right
      // corner free for the lens and its handle.
      page.moveTo(at(15, 20));
      page.lineTo(at(5, 20));
      page.lineTo(at(5, 3));
      page.lineTo(at(13, 3));
      page.lineTo(at(18, 8));
      page.lineTo(at(18, 11));
      painter.drawPath(page);
      painter.drawEllipse(at(14.5, 14.5), 3 * u, 3 * u);
      // Starts 2.2 right of and below the lens centre, about 3.1 away, so the handle begins at the
      // rim of radius 3.
      painter.drawLine(at(16.7, 16.7), at(20, 20));
      break;
    }
    case KoGlyph::Delete: {
      painter.drawLine(at(4, 6.5), at(20, 6.5));
      painter.drawLine(at(9.5, 6.5), at(10, 3.5));
      painter.drawLine(at(10, 3.5), at(14, 3.5));
      painter.drawLine(at(14, 3.5), at(14.5, 6.5));
      QPainterPath bin;
      // The path has no top edge, because the lid line at 6.5 already closes it.
      bin.moveTo(at(6, 6.5));
      bin.lineTo(at(7, 20.5));
      bin.lineTo(at(17, 20.5));
      bin.lineTo(at(18, 6.5));
      painter.drawPath(bin);
      painter.drawLine(at(10, 10), at(10.3, 17));
      painter.drawLine(at(14, 10), at(13.7, 17));
      break;
    }
    case KoGlyph::VideoFile: {
      QPainterPath page;
      page.moveTo(at(5, 3));
      page.lineTo(at(14, 3));
      page.lineTo(at(19, 8));
      page.lineTo(at(19, 21));
      page.lineTo(at(5, 21));
      page.closeSubpath();
      painter.drawPath(page);
      QPainterPath tri;
      tri.moveTo(at(10, 10.5));
      tri.lineTo(at(15, 14));
      tri.lineTo(at(10, 17.5));
      tri.closeSubpath();
      // Set only after the page is drawn; earlier, the page would be filled and hide the triangle.
      painter.setBrush(colour);
      painter.drawPath(tri);
      break;
    }
    case KoGlyph::Back:
      painter.drawLine(at(5, 12), at(19, 12));
      painter.drawLine(at(5, 12), at(11, 6));
      painter.drawLine(at(5, 12), at(11, 18));
      break;
    // The window and kit icons draw a slightly heavier stroke.
    case KoGlyph::Close: {
      painter.setPen(heavy);
      // Measured from the centre as a share of the side: at size 24 each arm reaches 7.2 out,
      // which makes a cross 14.4 wide.
      const qreal d = s * 0.3;
      painter.drawLine(QPointF(c.x() - d, c.y() - d), QPointF(c.x() + d, c.y() + d));
      painter.drawLine(QPointF(c.x() + d, c.y() - d), QPointF(c.x() - d, c.y() + d));
      break;
    }
    case KoGlyph::Check: {
      painter.setPen(heavy);
      QPainterPath path;
      // At size 24 the three points are about (4.3, 12.5), (9.6, 17.8) and (20.2, 6.7) on the
      // grid.
      path.moveTo(c.x() - s * 0.32, c.y() + s * 0.02);
      path.lineTo(c.x() - s * 0.1, c.y() + s * 0.24);
      path.lineTo(c.x() + s * 0.34, c.y() - s * 0.22);
      painter.drawPath(path);
      break;
    }
    case KoGlyph::Minimize:
      painter.setPen(heavy);
      painter.drawLine(QPointF(c.x() - s * 0.32, c.y()), QPointF(c.x() + s * 0.32, c.y()));
      break;
    case KoGlyph::Maximize: {
      painter.setPen(heavy);
      const qreal d = s * 0.3;
      painter.drawRoundedRect(QRectF(c.x() - d, c.y() - d, 2 * d, 2 * d), s * 0.05, s * 0.05);
      break;
    }
    case KoGlyph::Save: {
      QPainterPath body;
      body.moveTo(at(4, 4));
      body.lineTo(at(16, 4));
      body.lineTo(at(20, 8));
      body.lineTo(at(20, 20));
      body.lineTo(at(4, 20));
      body.closeSubpath();
      painter.drawPath(body);
      // The upper box hangs from the top edge at 4, and the lower one ends at 13 + 7 = 20, the
      // bottom edge, so each shares a side with the body.
      painter.drawRect(rect(8, 4, 7, 5));
      painter.drawRect(rect(7, 13, 10, 7));
      break;
    }
    case KoGlyph::Restore: {
      QPainterPath arc;
      // Moves to the start of the arc first; otherwise arcTo would join it to the current position
      // with a line. Angles are in degrees counter-clockwise from three o'clock, so a sweep of
      // -290 runs clockwise from 200 and ends at the bottom.
      arc.arcMoveTo(rect(4, 4, 16, 16), 200);
      arc.arcTo(rect(4, 4, 16, 16), 200, -290);
      painter.drawPath(arc);
      // The arrow head sits on the arc's start: 200 degrees at radius 8 is about (4.5, 14.7). A
      // change of the start angle must move it as well.
      painter.drawLine(at(4.5, 14.7), at(3, 10.5));
      painter.drawLine(at(4.5, 14.7), at(8.2, 12.6));
      painter.drawLine(at(12, 8), at(12, 12));
      painter.drawLine(at(12, 12), at(15, 14));
      break;
    }
    case KoGlyph::Book: {
      QPainterPath left;
      // One path goes round both pages, from the top of the spine down the left, across the bottom
      // and up the right, back to where it began. The spine is a separate line.
      left.moveTo(at(12, 6.5));
      left.cubicTo(at(9.5, 4.8), at(6.5, 4.5), at(3, 5));
      left.lineTo(at(3, 18.5));
      left.cubicTo(at(6.5, 18), at(9.5, 18.3), at(12, 20));
      left.cubicTo(at(14.5, 18.3), at(17.5, 18), at(21, 18.5));
      left.lineTo(at(21, 5));
      left.cubicTo(at(17.5, 4.5), at(14.5, 4.8), at(12, 6.5));
      painter.drawPath(left);
      painter.drawLine(at(12, 6.5), at(12, 20));
      break;
    }
    case KoGlyph::ChevronRight:
      painter.drawLine(at(9, 5.5), at(15.5, 12));
      painter.drawLine(at(15.5, 12), at(9, 18.5));
      break;
    case KoGlyph::Copy:
      painter.drawRoundedRect(rect(8, 8, 12, 13), 2 * u, 2 * u);
      // The sheet behind shows only its left and top edges, as the front sheet would cover the
      // rest.
      painter.drawLine(at(4, 16), at(4, 5));
      painter.drawLine(at(4, 5), at(5, 3.5));
      painter.drawLine(at(5, 3.5), at(15, 3.5));
      break;
    case KoGlyph::Document: {
      QPainterPath page;
      page.moveTo(at(5, 3));
      page.lineTo(at(14, 3));
      page.lineTo(at(19, 8));
      page.lineTo(at(19, 21));
      page.lineTo(at(5, 21));
      page.closeSubpath();
      painter.drawPath(page);
      // The two lines fold the corner that the page outline cuts off between (14, 3) and (19, 8).
      painter.drawLine(at(14, 3), at(14, 8));
      painter.drawLine(at(14, 8), at(19, 8));
      for (qreal y : {12.0, 15.0, 18.0}) painter.drawLine(at(8, y), at(16, y));
      break;
    }
    case KoGlyph::Refresh: {
      QPainterPath arc;
      arc.arcMoveTo(rect(4, 4, 16, 16), 60);
      // A sweep of 300 degrees counter-clockwise from 60 leaves a gap of 60 at the upper right.
      // The arrow head below sits at the start, which is about (16, 5.1).
      arc.arcTo(rect(4, 4, 16, 16), 60, 300);
      painter.drawPath(arc);
      painter.drawLine(at(16, 5.1), at(16.5, 9.5));
      painter.drawLine(at(16, 5.1), at(12, 4));
      break;
    }
    case KoGlyph::Backup: {
      QPainterPath cloud;
      cloud.moveTo(at(7, 19));
      cloud.cubicTo(at(3, 19), at(2, 13.5), at(6.2, 12.4));
      cloud.cubicTo(at(6.5, 6.5), at(15, 5.5), at(16.6, 10));
      cloud.cubicTo(at(21.5, 9.8), at(23, 18.6), at(17, 19));
      // Draws the flat base, from (17, 19) back to (7, 19).
      cloud.closeSubpath();
      painter.drawPath(cloud);
      painter.drawLine(at(12, 17), at(12, 11.5));
      painter.drawLine(at(12, 11.5), at(9.5, 14));
      painter.drawLine(at(12, 11.5), at(14.5, 14));
      break;
    }
    case KoGlyph::Pause:
      painter.setBrush(colour);
      painter.setPen(Qt::NoPen);
      // The bars span 6.5 to 10.5 and 13.5 to 17.5, even about the centre at 12 with a gap of 3.
      painter.drawRoundedRect(rect(6.5, 5, 4, 14), u, u);
      painter.drawRoundedRect(rect(13.5, 5, 4, 14), u, u);
      break;
    case KoGlyph::Mirror: {
      // Two halves facing each other across a dashed axis.
      QPainterPath left;
      left.moveTo(at(10, 6));
      left.lineTo(at(3, 18));
      left.lineTo(at(10, 18));
      left.closeSubpath();
      painter.drawPath(left);
      // Set between the two triangles, so the left one is an outline and the right one is filled.
      // Their points mirror about x = 12: 10 becomes 14 and 3 becomes 21.
      painter.setBrush(colour);
      QPainterPath right;
      right.moveTo(at(14, 6));
      right.lineTo(at(21, 18));
      right.lineTo(at(14, 18));
      right.closeSubpath();
      painter.drawPath(right);
      painter.setBrush(Qt::NoBrush);
      for (qreal y : {3.0, 8.0, 13.0, 18.0}) painter.drawLine(at(12, y), at(12, y + 2.5));
      break;
    }
    case KoGlyph::VolumeUp:
    case KoGlyph::VolumeOff: {
      QPainterPath speaker;
      speaker.moveTo(at(4, 9.5));
      speaker.lineTo(at(8, 9.5));
      speaker.lineTo(at(12.5, 5.5));
      speaker.lineTo(at(12.5, 18.5));
      speaker.lineTo(at(8, 14.5));
      speaker.lineTo(at(4, 14.5));
      speaker.closeSubpath();
      painter.drawPath(speaker);
      if (glyph == KoGlyph::VolumeUp) {
        // drawArc counts in sixteenths of a degree, unlike the path arcs above. Both waves run
        // from -60 to 60 degrees, the side facing away from the speaker.
        painter.drawArc(rect(11, 8.5, 6, 7), -60 * 16, 120 * 16);
        painter.drawArc(rect(10, 5, 10, 14), -60 * 16, 120 * 16);
      } else {
        painter.drawLine(at(15.5, 9.5), at(20.5, 14.5));
        painter.drawLine(at(20.5, 9.5), at(15.5, 14.5));
      }
      break;
    }
    case KoGlyph::Repeat: {
      QPainterPath top;
      top.moveTo(at(5, 11));
      top.lineTo(at(5, 8));
      top.lineTo(at(18, 8));
      painter.drawPath(top);
      painter.drawLine(at(18, 8), at(15, 5));
      painter.drawLine(at(18, 8), at(15, 11));
      QPainterPath bottom;
      // The lower arrow is the upper one turned by half a circle about (12, 12): (5, 11) becomes
      // (19, 13) and (18, 8) becomes (6, 16).
      bottom.moveTo(at(19, 13));
      bottom.lineTo(at(19, 16));
      bottom.lineTo(at(6, 16));
      painter.drawPath(bottom);
      painter.drawLine(at(6, 16), at(9, 13));
      painter.drawLine(at(6, 16), at(9, 19));
      break;
    }
    case KoGlyph::Fullscreen:
    case KoGlyph::FullscreenExit: {
      // Four corners pointing out, or in.
      const bool out = glyph == KoGlyph::Fullscreen;
      for (int sx : {-1, 1}) {
        for (int sy : {-1, 1}) {
          // For sx = sy = 1 the outward form has its corner at (20, 20) with arms back to 15, and
          // the inward form has it at (15, 15) with arms out to 20. Both fill the same square, so
          // switching between them does not shift the icon.
          const QPointF corner = out ? at(12 + sx * 8, 12 + sy * 8) : at(12 + sx * 3, 12 + sy * 3);
          const qreal dx = (out ? -sx : sx) * 5 * u, dy = (out ? -sy : sy) * 5 * u;
          painter.drawLine(corner, QPointF(corner.x() + dx, corner.y()));
          painter.drawLine(corner, QPointF(corner.x(), corner.y() + dy));
        }
      }
      break;
    }
    case KoGlyph::SkipBack:
    case KoGlyph::SkipForward: {
      const bool back = glyph == KoGlyph::SkipBack;
      QPainterPath path;
      // The forward form mirrors each x about 12, so 17 becomes 7 and 8 becomes 16; the bar stands
      // at the triangle's tip side.
      path.moveTo(at(back ? 17 : 7, 6));
      path.lineTo(at(back ? 8 : 16, 12));
      path.lineTo(at(back ? 17 : 7, 18));
      path.closeSubpath();
      painter.setBrush(colour);
      painter.drawPath(path);
      painter.drawLine(at(back ? 7 : 17, 6), at(back ? 7 : 17, 18));
      break;
    }
    case KoGlyph::Minus:
      // The same stroke as the horizontal one of Plus, so the two line up when shown as a pair.
      painter.drawLine(at(5, 12), at(19, 12));
      break;
    case KoGlyph::Bookmark: {
      QPainterPath path;
      path.moveTo(at(6, 3.5));
      path.lineTo(at(18, 3.5));
      path.lineTo(at(18, 20.5));
      path.lineTo(at(12, 16));
      path.lineTo(at(6, 20.5));
      path.closeSubpath();
      painter.drawPath(path);
      break;
    }
    case KoGlyph::History: {
      // In sixteenths of a degree again: clockwise from 200 degrees through 320, which leaves a
      // gap of 40 at the lower left.
      painter.drawArc(rect(3.5, 3.5, 17, 17), 200 * 16, -320 * 16);
      painter.drawLine(at(4.2, 8.5), at(4.4, 12.6));
      painter.drawLine(at(4.4, 12.6), at(8.2, 11.4));
      painter.drawLine(at(12, 7.5), at(12, 12));
      painter.drawLine(at(12, 12), at(15, 14.5));
      break;
    }
    case KoGlyph::ChevronDown:
      painter.drawLine(at(6, 9.5), at(12, 15.5));
      painter.drawLine(at(12, 15.5), at(18, 9.5));
      break;
    case KoGlyph::Camera:
    case KoGlyph::CameraOff: {
      // A video camera: body and lens wedge.
      painter.drawRoundedRect(rect(3, 7, 12.5, 10), 2 * u, 2 * u);
      QPainterPath wedge;
      // The wedge is open on the left, where the body's right edge at 3 + 12.5 = 15.5 closes it.
      wedge.moveTo(at(15.5, 10.5));
      wedge.lineTo(at(21, 7.5));
      wedge.lineTo(at(21, 16.5));
      wedge.lineTo(at(15.5, 13.5));
      painter.drawPath(wedge);
      // The off form is the same camera with a slash across it.
      if (glyph == KoGlyph::CameraOff) painter.drawLine(at(3.5, 3.5), at(20.5, 20.5));
      break;
    }
    case KoGlyph::Record:
      painter.setBrush(colour);
      painter.setPen(Qt::NoPen);
      painter.drawEllipse(at(12, 12), 6.5 * u, 6.5 * u);
      break;
    case KoGlyph::Stop:
      painter.setBrush(colour);
      painter.setPen(Qt::NoPen);
      // 6.5 + 11 = 17.5, so the square is centred on 12.
      painter.drawRoundedRect(rect(6.5, 6.5, 11, 11), 1.5 * u, 1.5 * u);
      break;
    case KoGlyph::Compare:
      // Two frames side by side.
      painter.drawRoundedRect(rect(3, 5, 8, 14), 1.5 * u, 1.5 * u);
      painter.drawRoundedRect(rect(13, 5, 8, 14), 1.5 * u, 1.5 * u);
      break;
  }
  painter.restore();
}

QIcon koGlyphIcon(KoGlyph glyph, int size, const QColor &colour) {
  // Without an application object there is no screen ratio to ask for, and 1 is used.
  const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
  auto draw = [&](const QColor &c) {
    // The pixmap holds physical pixels while painting stays in logical ones: size 18 at ratio 2
    // gives 36 by 36 pixels, still drawn as a box of 18. The ratio has to be set before the
    // painter opens.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintKoGlyph(painter, QRectF(0, 0, size, size), glyph, c);
    return pixmap;
  };
  // Disabled: the same glyph at the opacity of disabled content.
  QColor disabled = colour;
  // Multiplied, not replaced, so a colour that is already translucent gets fainter still: 0.5 with
  // a disabled opacity of 0.4 gives 0.2.
  disabled.setAlphaF(colour.alphaF() * currentKolvaneTheme().palette.disabledContent.alphaF());
  QIcon icon;
  icon.addPixmap(draw(colour), QIcon::Normal);
  icon.addPixmap(draw(disabled), QIcon::Disabled);
  return icon;
}
