/*
 * Wraps POSIX file calls so that finished writes can survive a power loss: data is flushed before
 * a rename puts it in place, and flushing the folder afterwards makes the new name last too.
 * Replacements are built under a temporary name, so the target never shows a half-written copy.
 * Failed system calls mostly throw FileSystemError with the path and errno.
 */
#include "infrastructure/storage/durable_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "infrastructure/storage/file_descriptor.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

QByteArray native(const QString &path) { return QFile::encodeName(path); }

void syncAndClose(UniqueFd &fd, const QString &path) {
  if (::fsync(fd.get()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot flush file"), path, errno);
  }
  fd.close(path);
}

}  // namespace

bool isRegularFile(const QString &path) {
  if (path.isEmpty()) return false;
  // stat follows symbolic links, so a link to a regular file counts as one.
  struct stat st {};
  return ::stat(native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

void ensureFolder(const QString &path) {
  if (QFileInfo(path).isDir()) return;
  const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  const QString parent = QFileInfo(absolute).path();
  // Parents come first, and the recursion ends at an existing folder or at the root, which is its
  // own parent. With only /a present, /a/b/c creates b and flushes /a, then creates c and flushes
  // /a/b.
  if (parent != absolute) ensureFolder(parent);
  // Someone else may create the folder after the check above; that is fine as long as it is a
  // folder.
  if (::mkdir(native(absolute).constData(), 0755) != 0 && !(errno == EEXIST && QFileInfo(absolute).isDir())) {
    throw FileSystemError(QStringLiteral("Cannot create folder"), absolute, errno);
  }
  // The new name must survive a power loss as much as the files written into it.
  syncFolder(parent);
}

void writeFileSynced(const QString &path, const QByteArray &data) {
  // O_TRUNC empties an existing file at once, so a caller that must keep the old content writes to
  // another path and renames.
  UniqueFd fd(::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open file for writing"), path, errno);
  }
  writeAllTo(fd.get(), data.constData(), data.size(), path);
  syncAndClose(fd, path);
}

void copyFileContents(const QString &from, const QString &to, bool sync) {
  UniqueFd in = openRegularForReading(from);
  UniqueFd out(::open(native(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (out.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open file for writing"), to, errno);
  }
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

  copyDescriptorBytes(in.get(), out.get(), from, to, sync);
  if (sync) {
    syncAndClose(out, to);
  } else {
    out.close(to);
  }
}

// Replaces the target in one step, but only within one file system; flushing the folder is left to
// the caller.
void renameReplacing(const QString &from, const QString &to) {
  if (::rename(native(from).constData(), native(to).constData()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot rename file to ") + to, from, errno);
  }
}

void syncFolder(const QString &folder) {
  UniqueFd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    throw FileSystemError(QStringLiteral("Cannot open folder"), folder, errno);
  }
  if (::fsync(fd.get()) != 0) {
    throw FileSystemError(QStringLiteral("Cannot flush folder"), folder, errno);
  }
}

void copyFileDurablyThrough(const QString &from, const QString &to, const QString &temporary) {
  try {
    copyFileContents(from, temporary, true);
    // The copy is already flushed here; otherwise a crash could leave the final name on incomplete
    // data.
    renameReplacing(temporary, to);
  } catch (...) {
    removeFileQuietly(temporary);
    throw;
  }
  // If this flush fails the error is thrown although the target has already been replaced.
  syncFolder(QFileInfo(to).absolutePath());
}

void keepAsPrevious(const QString &file, const QString &previous) {
  const QString temporary = previous + QStringLiteral(".partial");
  // A leftover from an interrupted run would make link fail with EEXIST.
  removeFileQuietly(temporary);
  // A hard link keeps the old content without copying it and leaves the file in place. This relies
  // on the file later being replaced by rename: writing into it would change the previous version
  // too.
  if (::link(native(file).constData(), native(temporary).constData()) == 0) {
    try {
      renameReplacing(temporary, previous);
    } catch (...) {
      removeFileQuietly(temporary);
      throw;
    }
    return;
  }
  // Where no hard link can be made, the content is copied, without a flush.
  try {
    copyFileContents(file, temporary, false);
    renameReplacing(temporary, previous);
  } catch (...) {
    removeFileQuietly(temporary);
    throw;
  }
}

void copyFileDurably(const QString &from, const QString &to) {
  copyFileDurablyThrough(from, to, to + QStringLiteral(".partial"));
}

bool removeFileQuietly(const QString &path) {
  if (path.isEmpty()) return true;
  // A file that is already absent counts as removed.
  return ::unlink(native(path).constData()) == 0 || errno == ENOENT;
}

QByteArray readFileBytes(const QString &path) {
  UniqueFd fd = openRegularForReading(path);
  QByteArray bytes;
  char buffer[1 << 16];
  for (;;) {
    const std::int64_t n = readSomeFrom(fd.get(), buffer, sizeof buffer, path);
    // Reads may return fewer bytes than asked for; only zero means the end of the file.
    if (n == 0) break;
    bytes.append(buffer, static_cast<qsizetype>(n));
  }
  return bytes;
}
