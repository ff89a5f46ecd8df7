#pragma once
// The rows of an action panel opened with showKoPanel: an icon, a text and an optional
// subtitle per row; a row with a word closes the panel with that word, one without (the
// centred "取消") closes it with nothing.
#include <optional>
#include <vector>

#include <QColor>
#include <QString>
#include <QWidget>

#include "ui/widgets/ko_glyphs.h"

class KoModalRoute;

struct KoPanelRowOptions {
  std::optional<KoGlyph> glyph;
  QColor iconColour;
  QString text;
  QString subtitle;  // empty: one line
  QString word;      // empty: the row dismisses the panel
};

struct KoPanelRowsLayout {
  QString panelName;  // object names of the column and of each row
  QString rowName;
  int verticalMargin = 0;
};

QWidget *koPanelRows(KoModalRoute *route, const std::vector<KoPanelRowOptions> &rows, const KoPanelRowsLayout &layout);
