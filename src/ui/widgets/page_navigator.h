#pragma once
// The app's page stack: plain pushes, pops and replacement of the top page.
// Only the top page is visible.
#include <QList>
#include <QPointer>
#include <QStackedWidget>

class PageNavigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageNavigator(QWidget *parent = nullptr);

  void push(QWidget *page);
  // Removes and deletes the top page; the first page is never popped.
  bool pop();
  // Puts the page in place of the top page, which is deleted.
  void replaceTop(QWidget *page);
  QWidget *top() const { return currentWidget(); }
  int depth() const { return count(); }

  // The navigator that holds the widget, if any.
  static PageNavigator *of(const QWidget *widget);
};
