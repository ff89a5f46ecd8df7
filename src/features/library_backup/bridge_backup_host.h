#pragma once
// The backup page's host side on the local-files channel: the host's free space and
// save dialog, the copy, and the free space of the chosen destination's volume.
#include <functional>

#include "features/library_backup/library_backup_state.h"
#include "infrastructure/storage/local_file_bridge.h"

class BridgeBackupHost : public LibraryBackupHost {
 public:
  // Free bytes of the volume that would hold a path; none when unknown. Runs on a worker.
  using VolumeSpace = std::function<std::optional<qint64>(QString path)>;

  // `libraryRoot`: where a save must never go (the default library root when empty).
  // `volumeSpace` defaults to the file system's own figure.
  explicit BridgeBackupHost(BinaryMessenger *messenger, QString libraryRoot = {}, VolumeSpace volumeSpace = {});

  QCoro::Task<std::optional<qint64>> availableSpace() override;
  QCoro::Task<std::optional<QString>> chooseExportTarget(QString archive) override;
  // None also when the target's folder cannot be written.
  QCoro::Task<std::optional<qint64>> availableSpaceFor(QString target) override;
  QCoro::Task<bool> moveExport(QString archive, QString target) override;
  QCoro::Task<void> copyExport(QString archive, QString target) override;

 private:
  LocalFileBridge bridge_;
  VolumeSpace volumeSpace_;
};
