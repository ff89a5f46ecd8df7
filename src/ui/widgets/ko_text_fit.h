#pragma once
// Fitting text into a width. Text advances are fractional; a widget that sizes itself
// by the rounded integer advance can be a fraction of a pixel narrower than its own
// label, and an elision against the real width then cuts it. These helpers size by the
// advance rounded up and elide only below that.
#include <QFont>
#include <QString>

// The width a one-line text needs, in whole pixels: its real advance rounded up.
int koTextWidth(const QFont &font, const QString &text);

// The one-line text as drawn in `width`: whole when `width` is at least its
// koTextWidth, else cut with an ellipsis at the right.
QString koFitText(const QFont &font, const QString &text, int width);

// The text wrapped into at most `maxLines` lines of `width` (at word boundaries, or
// anywhere in a word that does not fit), the last line ending in an ellipsis when the
// text goes on. Lines are joined by '\n'.
QString koFitLines(const QFont &font, const QString &text, int width, int maxLines);
