/*
 * Turns a captured exception into one line for the user by rethrowing it and catching it by type.
 * File system errors are worded by their errno, with a fresh look at the failing path where one
 * errno can mean several things. The coroutine runs the same function on a worker, since those
 * lookups block.
 */
#include "features/library_backup/backup_failure_text.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include "core/state_error.h"
#include "features/library_backup/library_backup_exception.h"
#include "features/library_backup/library_backup_state.h"
#include "infrastructure/storage/run_on_worker.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

QString quoted(const QString &path) { return QStringLiteral("“") + path + QStringLiteral("”"); }

bool isFolder(const QString &path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is no folder here and folderOf names the
  // folder holding it.
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isUnreadableFile(const QString &path) {
  struct stat st {};
  const QByteArray native = QFile::encodeName(path);
  // A path that is missing or not a regular file gives false, and the failure is then worded as
  // one of the folder.
  return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && ::access(native.constData(), R_OK) != 0;
}

// The folder a failing call was about: the path itself when it is one, else the folder
// that holds it (a file or folder that was to be made there).
QString folderOf(const QString &path) { return isFolder(path) ? path : QFileInfo(path).absolutePath(); }

QString fileFailureText(const FileSystemError &e) {
  switch (e.error()) {
    case EROFS:
      return kBackupFailurePrefix + QStringLiteral("文件夹") + quoted(folderOf(e.path())) +
             QStringLiteral("是只读的，无法写入；请换一个位置。");
    case EACCES:
    case EPERM:
      // Reading a file and writing to a folder fail with the same errno, so only the path tells
      // which was refused.
      if (isUnreadableFile(e.path())) {
        return kBackupFailurePrefix + QStringLiteral("没有权限读取文件") + quoted(e.path()) + QStringLiteral("。");
      }
      return kBackupFailurePrefix + QStringLiteral("没有权限访问文件夹") + quoted(folderOf(e.path())) +
             QStringLiteral("；请换一个位置或检查权限。");
    case ENAMETOOLONG:
      return kBackupFailurePrefix + QStringLiteral("文件名或路径过长；请换一个较短的名称或位置。");
    case ENOENT:
    case ENOTDIR: {
      // Names the missing folder rather than the file when the folder itself is gone: for
      // /a/b/c.mp4 without /a/b, the text names /a/b.
      const QString folder = QFileInfo(e.path()).absolutePath();
      if (!isFolder(folder)) return kBackupFailurePrefix + QStringLiteral("找不到文件夹") + quoted(folder) + QStringLiteral("。");
      return kBackupFailurePrefix + QStringLiteral("找不到") + quoted(e.path()) + QStringLiteral("。");
    }
    default:
      // Space, and failures whose cause is not known.
      return kBackupGenericFailure;
  }
}

}  // namespace

QString backupFailureText(std::exception_ptr failure) {
  try {
    // The pointer must not be null. Handlers are tried in order, so the general ones have to stay
    // behind the specific ones.
    std::rethrow_exception(failure);
  } catch (const InsufficientSpace &e) {
    return QStringLiteral("空间不足：预计需要 ") + LibraryBackupState::sizeText(e.required) + QStringLiteral("，当前可用 ") +
           LibraryBackupState::sizeText(e.available) + QStringLiteral("。请先腾出空间。");
  } catch (const LibraryBackupException &e) {
    qDebug() << "backup page:" << e.code() << e.message();
    return e.message();
  } catch (const StateError &e) {
    return e.text();
  } catch (const FileSystemError &e) {
    qWarning() << "backup page:" << e.what();
    return fileFailureText(e);
  } catch (const std::exception &e) {
    qWarning() << "backup page:" << e.what();
  } catch (...) {
    qWarning() << "backup page: an unknown failure";
  }
  // Reached only from the last two handlers, whose cause goes to the log and not to the user.
  return kBackupGenericFailure;
}

QCoro::Task<QString> describeBackupFailure(std::exception_ptr failure) {
  // The captured exception_ptr shares ownership, which keeps the exception alive until the worker
  // has described it.
  auto job = [failure] { return backupFailureText(failure); };
  QCoro::Task<QString> describing = runOnWorker(std::move(job));
  co_return co_await std::move(describing);
}
