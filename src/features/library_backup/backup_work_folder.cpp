#include "features/library_backup/backup_work_folder.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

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

namespace {

// Only what this page makes is removed: a private folder named as mkdtemp names it,
// holding nothing but archives being built or built. A folder of the user's own with a
// similar name stays.
bool isOurWorkFolder(const QFileInfo &entry) {
  static const QRegularExpression name(QStringLiteral("^kolvane_backup_[A-Za-z0-9]{6}$"));
  if (entry.isSymLink() || !entry.isDir() || !name.match(entry.fileName()).hasMatch()) return false;
  struct stat st {};
  if (::lstat(QFile::encodeName(entry.filePath()).constData(), &st) != 0 || (st.st_mode & 0777) != 0700 ||
      st.st_uid != ::getuid()) {
    return false;
  }
  const QFileInfoList inside =
      QDir(entry.filePath()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &file : inside) {
    const QString n = file.fileName();
    if (file.isSymLink() || !file.isFile() || !n.startsWith(QStringLiteral("Kolvane-")) ||
        !(n.endsWith(QStringLiteral(".kolvanebackup")) || n.endsWith(QStringLiteral(".partial")))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int removeLeftoverBackupWorkFolders(const QString &libraryRoot) {
  const QDir parent(parentOf(libraryRoot));
  int removed = 0;
  const QFileInfoList entries = parent.entryInfoList({kBackupWorkPrefix + QStringLiteral("*")},
                                                     QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &entry : entries) {
    if (!isOurWorkFolder(entry)) continue;
    if (QDir(entry.filePath()).removeRecursively()) {
      ++removed;
    } else {
      qWarning() << "a leftover backup folder could not be removed:" << entry.filePath();
    }
  }
  return removed;
}
