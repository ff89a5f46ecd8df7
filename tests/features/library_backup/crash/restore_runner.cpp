// Restores an archive into a library and exits: restore_runner <root> <archive> [step].
// Prints "done" when the restore succeeded. Each step of the commit is followed by a
// short pause, so that kills at random moments land between the commit's steps too.
// With a step name, the process kills itself (SIGKILL) when the restore reaches that step.
#include <csignal>
#include <cstdio>

#include <QCoreApplication>
#include <QThread>
#include <QCoroTask>

#include "features/library_backup/library_backup_service.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3 && argc != 4) return 2;
  const QString killAt = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
  LibraryBackupService service(QString::fromLocal8Bit(argv[1]));
  const QString archive = QString::fromLocal8Bit(argv[2]);
  service.setStepHook([killAt](const QString &step) {
    if (step == killAt) std::raise(SIGKILL);
    if (step == "restore.prepared" || step == "restore.rootMoved" || step == "restore.originalMoved" ||
        step == "restore.stageMoved" || step == "restore.committed") {
      QThread::msleep(40);
    }
  });
  auto run = [&]() -> QCoro::Task<void> {
    int rc = 1;
    try {
      QCoro::Task<RestoreResult> restore = service.restore(archive);
      co_await std::move(restore);
      std::puts("done");
      std::fflush(stdout);
      rc = 0;
    } catch (const std::exception &e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    QCoreApplication::exit(rc);
  };
  QCoro::Task<void> task = run();
  return app.exec();
}
