#pragma once
// The app's page stack: plain pushes, pops and replacement of the top page.
// Only the top page is visible.
#include <QList>
#include <QPointer>
#include <QStackedWidget>

// A page that can refuse to be left (while an operation of it runs) derives from this.
class PopGuardedPage {
 public:
  virtual ~PopGuardedPage() = default;
  virtual bool mayPop() const = 0;
};

class PageNavigator : public QStackedWidget {
  Q_OBJECT
 public:
  explicit PageNavigator(QWidget *parent = nullptr);

  void push(QWidget *page);
  // Removes and deletes the top page; the first page is never popped, nor a page
  // that refuses (PopGuardedPage).
  bool pop();
  // Puts the page in place of the top page, which is deleted.
  void replaceTop(QWidget *page);
  // Removes and deletes every page above the first at once, top first (the app is
  // closing: their last saves must start now); stops at a page that refuses.
  void popAllNow();
  QWidget *top() const { return currentWidget(); }
  int depth() const { return count(); }

  // The navigator that holds the widget, if any.
  static PageNavigator *of(const QWidget *widget);
};
