#include "features/library_backup/backup_work_folder.h"

#include <cerrno>
#include <cstdlib>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"

namespace {

QString parentOf(const QString &libraryRoot) { return QFileInfo(cleanAbsolutePath(libraryRoot)).absolutePath(); }

}  // namespace

QString makeBackupWorkFolder(const QString &libraryRoot) {
  const QString parent = parentOf(libraryRoot);
  QByteArray pattern = QFile::encodeName(QDir(parent).filePath(kBackupWorkPrefix + QStringLiteral("XXXXXX")));
  // mkdtemp makes the folder with mode 0700 under a name nobody else holds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw FileSystemError(QStringLiteral("Cannot create the backup folder"), parent, errno);
  }
  return QFile::decodeName(pattern);
}

void removeBackupWorkFolder(const QString &folder) {
  if (folder.isEmpty()) return;
  const QFileInfo info(folder);
  if (info.isSymLink()) {
    QFile::remove(folder);
    return;
  }
  // removeRecursively deletes links it meets and does not descend through them.
  if (info.isDir()) QDir(folder).removeRecursively();
}

int removeLeftoverBackupWorkFolders(const QString &libraryRoot) {
  const QDir parent(parentOf(libraryRoot));
  int removed = 0;
  const QFileInfoList entries = parent.entryInfoList({kBackupWorkPrefix + QStringLiteral("*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries) {
    if (entry.isSymLink() || !entry.fileName().startsWith(kBackupWorkPrefix)) continue;
    if (QDir(entry.filePath()).removeRecursively()) {
      ++removed;
    } else {
      qWarning() << "a leftover backup folder could not be removed:" << entry.filePath();
    }
  }
  return removed;
}
