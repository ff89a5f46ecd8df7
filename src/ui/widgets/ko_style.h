#pragma once
// Style sheets set from refreshes that run with the transport's redraws: Qt repolishes
// a widget on every setStyleSheet, also for the same text, which costs about a
// millisecond a widget; an unchanged sheet is left alone.
#include <QString>
#include <QWidget>

inline void koSetStyleSheet(QWidget *widget, const QString &sheet) {
  if (widget && widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}
