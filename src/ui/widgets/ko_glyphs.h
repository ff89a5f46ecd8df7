#pragma once
// The app's line icons, drawn with the painter so they follow the theme's colours at
// any size.
#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

enum class KoGlyph { Help, Settings, Plus, Film, Play, FolderOpen, MoreHorizontal, Rename, FindInPage, Delete, VideoFile, Back,
                     Close, Check, Minimize, Maximize,
                     Save, Restore, Book, ChevronRight, Copy, Document, Refresh, Backup,

                     // Practice screen: transport, view and section controls.
                     Pause, Mirror, VolumeUp, VolumeOff, Repeat, Fullscreen, FullscreenExit, SkipBack, SkipForward,
                     Minus, Bookmark, History, ChevronDown,
                     // Follow recording.
                     Camera, CameraOff, Record, Stop, Compare };

// Draws the icon centred in the box, strokes scaled to the box.
void paintKoGlyph(QPainter &painter, const QRectF &box, KoGlyph glyph, const QColor &colour);
// The icon as a QIcon of the given logical size (drawn for the screen's pixel ratio).
QIcon koGlyphIcon(KoGlyph glyph, int size, const QColor &colour);
