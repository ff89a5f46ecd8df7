#pragma once
// SIGTERM (a session logout, `kill PID`) turned into a Qt signal on the UI thread, so
// that the window closes the same orderly way as from its close button. The handler
// only writes one byte to a pipe; a socket notifier reads it in the event loop.
#include <QObject>

class QSocketNotifier;

class TerminationSignal : public QObject {
  Q_OBJECT
 public:
  // Installs the handler; the previous one comes back when this goes.
  explicit TerminationSignal(QObject *parent = nullptr);
  ~TerminationSignal() override;

 signals:
  void requested();

 private:
  QSocketNotifier *notifier_ = nullptr;
};
