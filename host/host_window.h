#pragma once
// The host's main window: frameless, resizable from its edges, holding the app's
// root widget, owning both channels, and shown once the app has drawn its first
// frame.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/app_entry.h"
#include "infrastructure/channels/method_channel.h"

// Starts the app inside the window and returns its root widget, or null.
using AppEntryPoint = std::function<QWidget *(AppLaunch)>;

struct HostSettings {
  QString dataDir;                      // the "data" folder beside the executable
  std::vector<std::string> arguments;   // handed to the app's entry point
  PluginRegistration plugins;
};

class HostWindow : public QWidget {
  Q_OBJECT
 public:
  HostWindow(HostSettings settings, AppEntryPoint entry);
  ~HostWindow() override;

  // Makes the native window (hidden), starts the app in it and installs the
  // channels; false when any of it fails.
  bool open(const QString &title, QPoint origin, QSize size);
  BinaryMessenger *messenger() const { return messenger_.get(); }
  // Closing the window then ends the event loop.
  void setQuitWhenClosed(bool quit) { quitWhenClosed_ = quit; }
  QWidget *content() const { return content_; }

 signals:
  void firstFrameShown();

 protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  bool onCreated();
  void onDestroying();
  void showAtFirstFrame();
  Qt::Edges edgesAt(QPointF position) const;

  HostSettings settings_;
  AppEntryPoint entry_;
  std::unique_ptr<BinaryMessenger> messenger_;
  QPointer<QWidget> content_;
  bool edgeCursor_ = false;
  bool quitWhenClosed_ = false;
};
