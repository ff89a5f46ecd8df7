/*
 * Hands the library root to LibraryBackupService, waits for its handling of an interrupted restore
 * and logs when one was handled.
 */
#include "features/library_backup/library_startup.h"

#include <QDebug>

#include "features/library_backup/library_backup_service.h"

QCoro::Task<bool> recoverLibraryBeforeLoad(QString root) {
  LibraryBackupService service(root);
  const bool handled = co_await service.recoverInterruptedRestore();
  if (handled) qDebug() << "library: finished an interrupted restore of" << service.root();
  co_return handled;
}
