#include "infrastructure/media/process_release.h"

#include <QProcess>

void ReleaseProcess::operator()(QProcess *process) const {
  if (!process) return;
  // Whoever listened is gone; only the reaping below still looks at it.
  process->disconnect();
  if (process->state() == QProcess::NotRunning) {
    // Later, not now: this may run inside one of the process's own signals.
    process->deleteLater();
    return;
  }
  QObject::connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
    if (state == QProcess::NotRunning) process->deleteLater();
  });
  process->kill();
}

OwnedProcess makeOwnedProcess() { return OwnedProcess(new QProcess()); }
