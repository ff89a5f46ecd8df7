#include "infrastructure/storage/export_target.h"

#include <cerrno>

#include <sys/stat.h>

#include <QFile>

#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"

void checkExportTarget(const QString &path, const QString &libraryRoot) {
  if (path.isEmpty()) throw FileSystemError(QStringLiteral("No export target"), path, ENOENT);
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
    // Replacing the name would turn a device or FIFO into a file, and a link's target
    // may be anything.
    if (!S_ISREG(st.st_mode)) throw FileSystemError(QStringLiteral("Export target is not a regular file"), path, 0);
  } else if (errno != ENOENT) {
    throw FileSystemError(QStringLiteral("Cannot query export target"), path, errno);
  }
  if (isPathInsideFolder(path, libraryRoot)) {
    throw FileSystemError(QStringLiteral("Export target lies inside the library"), path, 0);
  }
}
