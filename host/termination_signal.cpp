/*
 * Carries SIGTERM out of the signal handler, where Qt calls are not allowed, into the event loop.
 * The two ends of a socket pair link the handler to the notifier. They are file-wide, like the
 * saved action, because a signal handler gets no object pointer.
 */
#include "termination_signal.h"

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>
#include <QSocketNotifier>

namespace {

// One instance at a time; the handler reaches its write end through this.
int writeEnd = -1;
int readEnd = -1;
struct sigaction previous {};

void onTerminate(int) {
  const char byte = 1;
  // Async-signal-safe; a full pipe already carries a request.
  [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
}

}  // namespace

TerminationSignal::TerminationSignal(QObject *parent) : QObject(parent) {
  // A second instance stays inert: without a notifier, its destructor leaves the shared state
  // alone.
  if (writeEnd >= 0) return;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends) != 0) {
    qWarning() << "SIGTERM: no socket pair; the default handling stays";
    return;
  }
  readEnd = ends[0];
  writeEnd = ends[1];
  notifier_ = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Draining merges several waiting signals into one requested(); the non-blocking socket ends
    // the loop once empty.
    while (::read(readEnd, bytes, sizeof bytes) > 0) {
    }
    emit requested();
  });
  struct sigaction action {};
  action.sa_handler = onTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, &previous);
}

TerminationSignal::~TerminationSignal() {
  if (!notifier_) return;
  ::sigaction(SIGTERM, &previous, nullptr);
  // The notifier goes first, so it never watches a closed descriptor.
  delete notifier_;
  ::close(readEnd);
  ::close(writeEnd);
  readEnd = writeEnd = -1;
}
