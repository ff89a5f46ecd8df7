#pragma once
// The few line icons the kit draws itself.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

enum class KoIconKind { Close, Check, Minimize, Maximize };

// Draws the icon centred in the box, strokes scaled to the box.
void paintKoIcon(QPainter &painter, const QRectF &box, KoIconKind kind, const QColor &colour);
// The icon as a QIcon of the given logical size (drawn for the screen's pixel ratio).
QIcon koIcon(KoIconKind kind, int size, const QColor &colour);
