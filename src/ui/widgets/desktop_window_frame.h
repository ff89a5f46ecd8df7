#pragma once
// The app-drawn title bar above everything the app shows. Dragging the bar moves
// the window, a double click maximises or restores it, a right click opens the
// window menu; the three buttons minimise, maximise or restore, and close. Every
// action is a call without arguments on the window-commands channel; the app does
// not track the window's state.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "infrastructure/channels/method_channel.h"

class KoOverlayHost;
class QAbstractButton;

inline const QString kWindowChannelName = QStringLiteral("com.tessaroy.dance/window");
inline const QString kAppIconAsset = QStringLiteral("assets/app_icon_clear_1024.png");
// The same icon as the build scales it to 256 px, the most the window shows; the
// full-size image would take tens of milliseconds to decode while the app starts.
inline const QString kAppIconShownAsset = QStringLiteral("assets/app_icon_clear_256.png");
inline const QString kAppTagline = QStringLiteral("练习，让动作成为自己的");

class DesktopWindowFrame : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kBarHeight = 38;

  DesktopWindowFrame(BinaryMessenger *messenger, QWidget *child, QWidget *parent = nullptr);

  // The area below the bar: the child fills it; dialogs and panels open on it.
  KoOverlayHost *overlay() const { return overlay_; }
  QWidget *bar() const { return bar_; }
  QWidget *child() const;
  // Sends a window command without waiting for it; error answers are ignored.
  void command(const QString &method);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  MethodChannel channel_;
  QWidget *bar_;
  KoOverlayHost *overlay_;
};

// The data folder's app icon, or a null pixmap when it is missing.
QPixmap loadAppIcon();
