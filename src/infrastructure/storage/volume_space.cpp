/*
 * Climbs from a path to its nearest existing folder and asks Qt for that volume's free bytes.
 */
#include "infrastructure/storage/volume_space.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

std::optional<qint64> availableBytesOnVolumeOf(const QString &path) {
  QString existing = QDir(path).absolutePath();
  while (!QFileInfo(existing).isDir()) {
    const QString parent = QFileInfo(existing).absolutePath();
    // A root is its own parent; without this the loop would never end.
    if (parent == existing) break;
    existing = parent;
  }
  QStorageInfo storage(existing);
  storage.refresh();
  if (!storage.isValid() || !storage.isReady()) return std::nullopt;
  const qint64 bytes = storage.bytesAvailable();
  if (bytes < 0) return std::nullopt;
  return bytes;
}
