/*
 * Keeps pages in a stacked widget whose last index is the top page. Pushing adds at the end, and
 * leaving a page takes it out of the stack before it is deleted.
 */
#include "ui/widgets/page_navigator.h"

#include "ui/theme/kolvane_theme.h"

PageNavigator::PageNavigator(QWidget *parent) : QStackedWidget(parent) {
  setObjectName(QStringLiteral("page-navigator"));
  // Pages lie on the page background unless they paint their own.
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, currentKolvaneTheme().palette.pageBackground);
  setPalette(palette);
}

void PageNavigator::push(QWidget *page) {
  if (!page) return;
  addWidget(page);
  setCurrentWidget(page);
}

bool PageNavigator::pop() {
  if (count() <= 1) return false;
  QWidget *page = currentWidget();
  // The guard class is no QObject, so qobject_cast cannot find it; pages that don't derive from it
  // pop freely.
  if (const auto *guarded = dynamic_cast<const PopGuardedPage *>(page); guarded && !guarded->mayPop()) return false;
  removeWidget(page);
  // Deletion waits for the event loop, since the pop may come from a handler of the page itself.
  page->deleteLater();
  setCurrentIndex(count() - 1);
  return true;
}

void PageNavigator::popAllNow() {
  while (count() > 1) {
    QWidget *page = currentWidget();
    if (const auto *guarded = dynamic_cast<const PopGuardedPage *>(page); guarded && !guarded->mayPop()) return;
    removeWidget(page);
    setCurrentIndex(count() - 1);
    // Deleted at once, so its destructor has run before the next page is asked; a caller must not
    // be running inside one of these pages.
    delete page;
  }
}

// Replaces the first page too, and does not ask a pop guard.
void PageNavigator::replaceTop(QWidget *page) {
  if (!page) return;
  QWidget *old = currentWidget();
  addWidget(page);
  setCurrentWidget(page);
  if (old) {
    removeWidget(old);
    old->deleteLater();
  }
}

// The search starts at the widget itself, so a navigator finds itself; null gives null.
PageNavigator *PageNavigator::of(const QWidget *widget) {
  for (const QWidget *w = widget; w; w = w->parentWidget()) {
    if (auto *nav = qobject_cast<const PageNavigator *>(w)) return const_cast<PageNavigator *>(nav);
  }
  return nullptr;
}
