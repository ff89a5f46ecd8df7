#include "features/library_backup/bridge_backup_host.h"

#include <QFileInfo>

#include "infrastructure/storage/run_on_worker.h"
#include "infrastructure/storage/volume_space.h"

BridgeBackupHost::BridgeBackupHost(BinaryMessenger *messenger, QString libraryRoot, VolumeSpace volumeSpace)
    : bridge_(messenger, std::move(libraryRoot)),
      volumeSpace_(volumeSpace ? std::move(volumeSpace) : VolumeSpace(availableBytesOnVolumeOf)) {}

QCoro::Task<std::optional<qint64>> BridgeBackupHost::availableSpace() { return bridge_.availableSpace(); }

QCoro::Task<std::optional<QString>> BridgeBackupHost::chooseExportTarget(QString archive) {
  return bridge_.chooseExportTarget(std::move(archive));
}

QCoro::Task<std::optional<qint64>> BridgeBackupHost::availableSpaceFor(QString target) {
  const VolumeSpace measure = volumeSpace_;
  const QString folder = QFileInfo(target).absolutePath();
  QCoro::Task<std::optional<qint64>> measuring = runOnWorker([measure, folder] { return measure(folder); });
  co_return co_await measuring;
}

QCoro::Task<void> BridgeBackupHost::copyExport(QString archive, QString target) {
  return bridge_.copyExport(std::move(archive), std::move(target));
}

QCoro::Task<bool> BridgeBackupHost::moveExport(QString archive, QString target) {
  return bridge_.moveExport(std::move(archive), std::move(target));
}
