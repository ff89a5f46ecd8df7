/*
 * Forwards the space query, the save dialog, the copy and the move to the local-file bridge and
 * returns the bridge's own tasks. Only the query about a chosen target is answered here, by
 * measuring the target's folder on a worker.
 */
#include "features/library_backup/bridge_backup_host.h"

#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "infrastructure/storage/run_on_worker.h"
#include "infrastructure/storage/volume_space.h"

// An empty function is replaced before it is stored, since calling an empty std::function throws.
BridgeBackupHost::BridgeBackupHost(BinaryMessenger *messenger, QString libraryRoot, VolumeSpace volumeSpace)
    : bridge_(messenger, std::move(libraryRoot)),
      volumeSpace_(volumeSpace ? std::move(volumeSpace) : VolumeSpace(availableBytesOnVolumeOf)) {}

QCoro::Task<std::optional<qint64>> BridgeBackupHost::availableSpace() { return bridge_.availableSpace(); }

QCoro::Task<std::optional<QString>> BridgeBackupHost::chooseExportTarget(QString archive) {
  return bridge_.chooseExportTarget(std::move(archive));
}

QCoro::Task<std::optional<qint64>> BridgeBackupHost::availableSpaceFor(QString target) {
  // The worker gets copies of the function and the folder, so its lambda never touches this object
  // from another thread.
  const VolumeSpace measure = volumeSpace_;
  // The target file need not exist yet, so its folder is measured: "/a/b/x.kolvanebackup" gives
  // "/a/b".
  const QString folder = QFileInfo(target).absolutePath();
  QCoro::Task<std::optional<qint64>> measuring = runOnWorker([measure, folder]() -> std::optional<qint64> {
    // A folder that cannot be written has no room to speak of: the copy then fails with
    // its own reason (read-only, no access) instead of a guess about space.
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) return std::nullopt;
    return measure(folder);
  });
  co_return co_await measuring;
}

QCoro::Task<void> BridgeBackupHost::copyExport(QString archive, QString target) {
  return bridge_.copyExport(std::move(archive), std::move(target));
}

QCoro::Task<bool> BridgeBackupHost::moveExport(QString archive, QString target) {
  return bridge_.moveExport(std::move(archive), std::move(target));
}
