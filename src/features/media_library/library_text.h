#pragma once
// Text labels of the library screens: pixel font size, weight, letter spacing,
// line height (a multiple of the size) and colour.
#include <QColor>
#include <QFont>
#include <QLabel>

struct LibraryTextStyle {
  int pixelSize = 14;
  int weight = QFont::Normal;
  qreal letterSpacing = 0;
  qreal lineHeight = 0;  // 0: the font's own
  QColor colour;
};

QFont libraryFont(const LibraryTextStyle &style);
// A label with the style; "\n" in the text breaks the line. Word-wrapped when the
// style has a line height; otherwise one line that ends in an ellipsis where it is cut.
QLabel *libraryLabel(const QString &text, const LibraryTextStyle &style, QWidget *parent = nullptr);
void setLibraryLabelText(QLabel *label, const QString &text, const LibraryTextStyle &style);
