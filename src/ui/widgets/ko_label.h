#pragma once
// A text label in one of the theme's text roles (or a style of its own).
#include <QLabel>

#include "ui/theme/kolvane_theme.h"

// "\n" in the text breaks the line. Word-wrapped when the style has a line height;
// otherwise one line that ends in an ellipsis where it is cut.
QLabel *koLabel(const QString &text, const KolvaneTextStyle &style, QWidget *parent = nullptr);
void setKoLabelText(QLabel *label, const QString &text, const KolvaneTextStyle &style);
