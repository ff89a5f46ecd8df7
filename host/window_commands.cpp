/*
 * Maps the method names minimize, maximize, close, drag and menu to actions on a
 * WindowCommandTarget. The first two act during the call, while close, drag and a command chosen
 * in the menu wait on a zero-delay timer until control is back in the event loop. The menu itself
 * runs inside the call until the user picks or dismisses it. QtWindowCommandTarget holds the
 * window weakly and does nothing once it is gone.
 */
#include "window_commands.h"

#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QWidget>
#include <QWindow>

bool QtWindowCommandTarget::isMaximized() const { return window_ && window_->isMaximized(); }

void QtWindowCommandTarget::minimize() {
  if (window_) window_->showMinimized();
}

void QtWindowCommandTarget::maximize() {
  if (window_) window_->showMaximized();
}

void QtWindowCommandTarget::restore() {
  if (window_) window_->showNormal();
}

void QtWindowCommandTarget::postClose() {
  // The lambda takes a copy of the weak pointer instead of this, so it still works if the target
  // or the window goes before the timer fires.
  QPointer<QWidget> window = window_;
  QTimer::singleShot(0, [window] {
    if (window) window->close();
  });
}

void QtWindowCommandTarget::postStartMove() {
  QPointer<QWidget> window = window_;
  QTimer::singleShot(0, [window] {
    if (window && window->windowHandle()) window->windowHandle()->startSystemMove();
  });
}

std::optional<QString> QtWindowCommandTarget::execMenu() {
  if (!window_) return std::nullopt;
  // Read once, before the menu opens: for a maximized window, restore and minimize are enabled and
  // maximize is greyed out.
  const bool maximized = window_->isMaximized();
  const bool minimized = window_->isMinimized();
  QMenu menu(window_);
  QAction *restore = menu.addAction(QStringLiteral("还原"));
  // The data, not the label, is what execMenu returns, so it must match the strings
  // postMenuCommand compares.
  restore->setData(QStringLiteral("restore"));
  restore->setEnabled(maximized || minimized);
  QAction *minimize = menu.addAction(QStringLiteral("最小化"));
  minimize->setData(QStringLiteral("minimize"));
  minimize->setEnabled(!minimized);
  QAction *maximize = menu.addAction(QStringLiteral("最大化"));
  maximize->setData(QStringLiteral("maximize"));
  maximize->setEnabled(!maximized);
  menu.addSeparator();
  QAction *close = menu.addAction(QStringLiteral("关闭"));
  close->setData(QStringLiteral("close"));
  QAction *chosen = menu.exec(QCursor::pos());
  if (!chosen) return std::nullopt;
  return chosen->data().toString();
}

void QtWindowCommandTarget::postMenuCommand(const QString &command) {
  QPointer<QWidget> window = window_;
  QTimer::singleShot(0, [window, command] {
    if (!window) return;
    if (command == QLatin1String("restore")) window->showNormal();
    else if (command == QLatin1String("minimize")) window->showMinimized();
    else if (command == QLatin1String("maximize")) window->showMaximized();
    else if (command == QLatin1String("close")) window->close();
  });
}

MethodCallHandler windowCommandHandler(std::shared_ptr<WindowCommandTarget> target) {
  return [target](MethodCall call) -> QCoro::Task<MethodResult> {
    const QString &m = call.method;
    if (m == QLatin1String("minimize")) {
      target->minimize();
    } else if (m == QLatin1String("maximize")) {
      // This command is a toggle: on a maximized window it restores.
      if (target->isMaximized()) {
        target->restore();
      } else {
        target->maximize();
      }
    } else if (m == QLatin1String("close")) {
      target->postClose();
    } else if (m == QLatin1String("drag")) {
      // Answered first; the move starts after the caller has its answer.
      target->postStartMove();
    } else if (m == QLatin1String("menu")) {
      // A dismissed menu posts nothing and is still answered with success.
      if (std::optional<QString> chosen = target->execMenu()) target->postMenuCommand(*chosen);
    } else {
      co_return MethodResult::notImplemented();
    }
    co_return MethodResult::success();
  };
}
