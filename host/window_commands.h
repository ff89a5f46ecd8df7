#pragma once
// The host's side of the window-commands channel: minimise, maximise or
// restore, close, drag and the window menu of the frameless main window.
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>

#include "infrastructure/channels/method_channel.h"

class QWidget;

// What the handler does to the window. The Qt form acts on the host's window
// as it is at each call.
class WindowCommandTarget {
 public:
  virtual ~WindowCommandTarget() = default;
  virtual bool isMaximized() const = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  // Asks the window to close, as its own close command would; takes effect later.
  virtual void postClose() = 0;
  // Starts the system's move of the window with the mouse; takes effect later.
  virtual void postStartMove() = 0;
  // Shows the window menu at the cursor and returns the chosen command
  // ("restore", "minimize", "maximize", "close"), or none when dismissed.
  virtual std::optional<QString> execMenu() = 0;
  // Carries out a command chosen in the menu; takes effect later.
  virtual void postMenuCommand(const QString &command) = 0;
};

class QtWindowCommandTarget : public WindowCommandTarget {
 public:
  explicit QtWindowCommandTarget(QWidget *window) : window_(window) {}
  bool isMaximized() const override;
  void minimize() override;
  void maximize() override;
  void restore() override;
  void postClose() override;
  void postStartMove() override;
  std::optional<QString> execMenu() override;
  void postMenuCommand(const QString &command) override;

 private:
  QPointer<QWidget> window_;
};

// The handler: method names compared exactly, arguments ignored, anything else
// not implemented.
MethodCallHandler windowCommandHandler(std::shared_ptr<WindowCommandTarget> target);
