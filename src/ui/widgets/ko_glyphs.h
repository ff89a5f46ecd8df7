#pragma once
// Line icons of the library screens, drawn with the painter so they follow the
// theme's colours at any size.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

enum class KoGlyph { Help, Settings, Plus, Film, Play, FolderOpen, MoreHorizontal, Rename, FindInPage, Delete, VideoFile, Back };

void paintKoGlyph(QPainter &painter, const QRectF &box, KoGlyph glyph, const QColor &colour);
QIcon koGlyphIcon(KoGlyph glyph, int size, const QColor &colour);
