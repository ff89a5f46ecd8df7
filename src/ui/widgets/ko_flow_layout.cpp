/*
 * Places items from left to right and wraps them like words. One routine, arrange, does both the
 * measuring and the placing, so the height reported for a width matches the lines that are later
 * laid out. Empty items, such as hidden widgets, take no room or gap.
 */
#include "ui/widgets/ko_flow_layout.h"

#include <algorithm>

#include <QWidget>

KoFlowLayout::KoFlowLayout(QWidget *parent, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items; takeAt returns null once the list is empty, which ends the loop.
KoFlowLayout::~KoFlowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void KoFlowLayout::addItem(QLayoutItem *item) { items_.append(item); }

QLayoutItem *KoFlowLayout::takeAt(int index) {
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

// Wide enough for the widest single item, since the others can wrap below it.
QSize KoFlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem *item : items_) {
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  }
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize KoFlowLayout::sizeHint() const {
  // One line with everything in it.
  int width = 0, height = 0, shown = 0;
  for (const QLayoutItem *item : items_) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    width += hint.width();
    height = std::max(height, hint.height());
    ++shown;
  }
  if (shown > 1) width += (shown - 1) * hSpacing_;
  const QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void KoFlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Returns the height used, margins included; items move only when apply is true. With no visible
// items that is just the two vertical margins.
int KoFlowLayout::arrange(const QRect &rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  struct Placed {
    QLayoutItem *item;
    QSize size;
    int x;
  };
  QList<Placed> line;
  int y = area.y();
  int x = area.x();
  int lineHeight = 0;
  // Items wait until their line is complete, because centring them needs the height of the tallest
  // one.
  auto flush = [&] {
    if (apply) {
      for (const Placed &p : line) {
        p.item->setGeometry(QRect(QPoint(p.x, y + (lineHeight - p.size.height()) / 2), p.size));
      }
    }
    line.clear();
  };
  for (QLayoutItem *item : items_) {
    if (item->isEmpty()) continue;
    QSize size = item->sizeHint().boundedTo(QSize(std::max(1, area.width()), QWIDGETSIZE_MAX));
    // QRect's right() is x + width - 1, hence the + 1. With a width of 100 and gaps of 8, items of
    // 40, 40 and 30 start at 0, 48 and 96; the third would end at 126 and wraps. The first item of
    // a line never wraps, so no line stays empty.
    if (!line.isEmpty() && x + size.width() > area.right() + 1) {
      flush();
      y += lineHeight + vSpacing_;
      x = area.x();
      lineHeight = 0;
    }
    line.append({item, size, x});
    x += size.width() + hSpacing_;
    lineHeight = std::max(lineHeight, size.height());
  }
  flush();
  return y + lineHeight - rect.y() + m.bottom();
}
