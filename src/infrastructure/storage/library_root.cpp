/*
 * Turns paths into comparable absolute forms so that containment can be tested on plain strings,
 * and picks the default library folder.
 */
#include "infrastructure/storage/library_root.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString defaultLibraryRoot() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir(documents).filePath(QStringLiteral("kolvane"));
}

QString cleanAbsolutePath(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

QString linkResolvedPath(const QString &path) {
  QString head = cleanAbsolutePath(path);
  QStringList tail;
  // Climbs until a part exists: for /a/link/new/x.zip with /a/link leading to /b, the tail
  // collects new and x.zip and the result is /b/new/x.zip.
  while (!head.isEmpty()) {
    const QString canonical = QFileInfo(head).canonicalFilePath();
    if (!canonical.isEmpty()) {
      tail.prepend(canonical);
      return QDir::cleanPath(tail.join(QLatin1Char('/')));
    }
    const QFileInfo info(head);
    if (info.fileName().isEmpty()) break;
    tail.prepend(info.fileName());
    head = info.path();
  }
  return cleanAbsolutePath(path);
}

bool isPathInsideFolder(const QString &path, const QString &folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString p = linkResolvedPath(path);
  const QString f = linkResolvedPath(folder);
  // The added slash keeps /lib2 from counting as inside /lib.
  return p == f || p.startsWith(f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/'));
}
