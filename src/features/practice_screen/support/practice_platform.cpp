/*
 * Feeds application-wide key events and the disappearance of the window into PracticeScreenState.
 * The key filter sits on the application object and lets the state's answer decide whether a key
 * goes further; the inactivity watch follows the page from window to window and reports through
 * one method. Both hold the state weakly and call it inside koRunGuarded. The two free functions
 * read the live widget tree at each call and store nothing.
 */
#include "features/practice_screen/support/practice_platform.h"

#include <algorithm>

#include "ui/widgets/ko_overlay.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "features/practice_screen/practice_screen_state.h"
#include "ui/widgets/ko_guard.h"

bool practiceFocusIsEditableText() {
  QWidget *focus = QApplication::focusWidget();
  if (!focus) return false;
  // The first matching type settles the answer, so a read-only line edit gives false without
  // trying the rest.
  if (auto *line = qobject_cast<QLineEdit *>(focus)) return !line->isReadOnly();
  if (auto *text = qobject_cast<QTextEdit *>(focus)) return !text->isReadOnly();
  if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) return !plain->isReadOnly();
  if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus)) return !spin->isReadOnly();
  if (auto *combo = qobject_cast<QComboBox *>(focus)) return combo->isEditable();
  return false;
}

bool practiceModalIsOpen(const QWidget *page) {
  if (!page) return false;
  const QWidget *layer = KoOverlayHost::layerFor(page);
  if (!layer) return false;
  const QList<KoModalRoute *> routes = layer->findChildren<KoModalRoute *>();
  // Existing is not enough: a route that is still in the tree but hidden does not count as open.
  return std::any_of(routes.begin(), routes.end(), [](const KoModalRoute *route) { return route->isVisible(); });
}

PracticeKeyFilter::PracticeKeyFilter(PracticeScreenState *state, QObject *parent) : QObject(parent), state_(state) {
  if (qApp) qApp->installEventFilter(this);
}

PracticeKeyFilter::~PracticeKeyFilter() {
  // The application object may already be gone when this filter is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

bool PracticeKeyFilter::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
  // The application sees a key once per widget it passes through; only the event sent
  // to the focused window counts.
  if (!watched || !watched->isWindowType()) return false;
  if (!state_) return false;
  auto *key = static_cast<QKeyEvent *>(event);
  // Stays false if the handler throws before it answers, so the key then continues to its widget.
  bool handled = false;
  koRunGuarded(
      [&] {
        handled = state_->handleKey(PracticeKey{key->key(), event->type() == QEvent::KeyPress, key->isAutoRepeat()});
      },
      "practice key");
  return handled;
}

PracticeInactivityWatch::PracticeInactivityWatch(QWidget *page, PracticeScreenState *state)
    : QObject(page), page_(page), state_(state) {
  page->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
    // Qt::ApplicationInactive is only the focus leaving the app (a file dialog of the
    // desktop portal, another window): practice goes on.
    if (appState == Qt::ApplicationSuspended || appState == Qt::ApplicationHidden) report();
  });
  // The page may already be in a shown window, in which case no further Show event would bring the
  // watch to it.
  attach();
}

bool PracticeInactivityWatch::eventFilter(QObject *watched, QEvent *event) {
  // A native window may not exist before the first show, and a new parent can mean another window,
  // so both events look again. The event itself always passes on.
  if (watched == page_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) attach();
  return false;
}

void PracticeInactivityWatch::attach() {
  QWindow *window = page_ && page_->window() ? page_->window()->windowHandle() : nullptr;
  // Show events repeat; without this test each one would add another connection to the same
  // window.
  if (window == window_) return;
  // Otherwise minimising a window the page has left would still be reported.
  if (window_) disconnect(window_, nullptr, this, nullptr);
  window_ = window;
  if (!window_) return;
  connect(window_, &QWindow::visibilityChanged, this, [this](QWindow::Visibility visibility) {
    if (visibility == QWindow::Minimized || visibility == QWindow::Hidden) report();
  });
}

// Window and application signals both end here, so one disappearance may be reported more than
// once.
void PracticeInactivityWatch::report() {
  if (state_) koRunGuarded([this] { state_->applicationInactive(); }, "practice deactivation");
}
