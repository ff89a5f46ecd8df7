/*
 * Takes the last folder and file name of a missing path and looks for that pair under the given
 * root, if the folder is one of the library's own.
 */
#include "infrastructure/storage/owned_media_path.h"

#include <QDir>
#include <QFileInfo>

#include "infrastructure/storage/durable_files.h"

const QStringList &ownedMediaFolderNames() {
  static const QStringList names{QStringLiteral("pack_videos"), QStringLiteral("pack_covers"),
                                 QStringLiteral("follow_recordings")};
  return names;
}

QString resolveOwnedMediaPath(const QString &path, const QString &root) {
  if (path.isEmpty() || isRegularFile(path)) {
    return path;
  }
  const QFileInfo info(path);
  // For /old/pack_covers/a.jpg this is pack_covers; a file in pack_covers/sub gives sub and is
  // left alone.
  const QString folder = QFileInfo(info.path()).fileName();
  const QString name = info.fileName();
  if (name.isEmpty() || !ownedMediaFolderNames().contains(folder)) {
    return path;
  }
  const QString moved = QDir(root).filePath(folder + QLatin1Char('/') + name);
  return isRegularFile(moved) ? moved : path;
}
