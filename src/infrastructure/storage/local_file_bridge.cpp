/*
 * Talks to the host over a method channel and puts an exported file in its chosen place on a
 * worker. exportFile runs chooseExportTarget, which vets the host's answer, and then copyExport;
 * moveExport is a rename that a caller can try instead of the copy. Host answers arrive as
 * QVariant: a missing one becomes an empty result, a wrong type a runtime_error.
 */
#include "infrastructure/storage/local_file_bridge.h"

#include <cerrno>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "core/state_error.h"
#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

const char *const kMissingBackup = "找不到待导出的备份";
const char *const kChooseAnotherPlace = "请选择另一个位置，应用内备份保持不变";

bool isNone(const QVariant &value) { return !value.isValid() || value.isNull(); }

std::optional<qint64> integerOf(const QVariant &value, bool *ok) {
  *ok = true;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong v = value.toULongLong();
      // A value above the qint64 maximum, such as 9223372036854775808, would turn negative in the
      // cast, so it is reported as not an integer.
      if (v <= qulonglong(std::numeric_limits<qint64>::max())) return qint64(v);
      break;
    }
    // Doubles, strings and booleans are refused, even where QVariant could convert them.
    default:
      break;
  }
  *ok = false;
  return std::nullopt;
}

// Compares device and inode, so a hard or symbolic link to the same file is recognised under
// another name. A path that cannot be queried, such as a target not created yet, counts as
// different.
bool sameFileObject(const QString &a, const QString &b) {
  struct stat sa {}, sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Copies over `target` through a uniquely named file in the target's folder.
void replaceWithCopy(const QString &source, const QString &target) {
  const QFileInfo info(target);
  // For backup.zip the name looks like .backup.zip.3fa9.partial. It must sit in the target's
  // folder because a rename cannot cross file systems, and the random part keeps two exports to
  // one target from sharing it.
  const QString temporary =
      QDir(info.absolutePath())
          .filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".") +
                    QString::number(QRandomGenerator::system()->generate64(), 16) + QStringLiteral(".partial"));
  copyFileDurablyThrough(source, target, temporary);
}

}  // namespace

LocalFileBridge::LocalFileBridge(BinaryMessenger *messenger, QString libraryRoot)
    : channel_(messenger, channelName()),
      libraryRoot_(libraryRoot.isEmpty() ? defaultLibraryRoot() : std::move(libraryRoot)) {}

QCoro::Task<std::optional<qint64>> LocalFileBridge::availableSpace() const {
  // Copied into the coroutine before it suspends: nothing after the co_await reads a member, so
  // the bridge may be gone when the host answers.
  const MethodChannel channel = channel_;
  const QString method = QStringLiteral("availableSpace");
  const QVariant noArguments;
  QCoro::Task<QVariant> call = channel.invokeMethod(method, noArguments);
  const QVariant answer = co_await call;
  if (isNone(answer)) co_return std::nullopt;
  if (answer.typeId() != QMetaType::QVariantMap) {
    throw std::runtime_error("availableSpace: the host's answer is not a map");
  }
  const QVariant bytes = answer.toMap().value(QStringLiteral("availableBytes"));
  if (isNone(bytes)) co_return std::nullopt;
  bool ok = false;
  const std::optional<qint64> value = integerOf(bytes, &ok);
  if (!ok) {
    throw std::runtime_error("availableSpace: \"availableBytes\" is not an integer");
  }
  co_return value;
}

QCoro::Task<bool> LocalFileBridge::exportFile(QString file) const {
  // The whole bridge is copied because copyExport is called on it after the dialog, when the
  // original may no longer exist.
  const LocalFileBridge bridge = *this;
  QCoro::Task<std::optional<QString>> choosing = bridge.chooseExportTarget(file);
  const std::optional<QString> target = co_await choosing;
  if (!target) co_return false;
  QCoro::Task<void> copying = bridge.copyExport(file, *target);
  co_await copying;
  co_return true;
}

QCoro::Task<std::optional<QString>> LocalFileBridge::chooseExportTarget(QString file) const {
  const MethodChannel channel = channel_;
  const QString root = libraryRoot_;
  // Checked before the dialog, so the user is not asked to place a file that is missing.
  if (!isRegularFile(file)) {
    throw StateError(QString::fromUtf8(kMissingBackup));
  }
  const QString method = QStringLiteral("chooseExportPath");
  const QVariant arguments = QVariantMap{{QStringLiteral("fileName"), QFileInfo(file).fileName()}};
  QCoro::Task<QVariant> call = channel.invokeMethod(method, arguments);
  const QVariant answer = co_await call;
  if (isNone(answer)) co_return std::nullopt;
  if (answer.typeId() != QMetaType::QString) {
    throw std::runtime_error("chooseExportPath: the host's answer is not a path");
  }
  const QString target = answer.toString();
  if (target.isEmpty()) {
    throw FileSystemError(QStringLiteral("Invalid export path"), target, 0);
  }
  const QString targetPath = cleanAbsolutePath(target);
  const QString sourcePath = cleanAbsolutePath(file);
  // Equal text is caught first, then another name of the source file, then a target that lies in
  // the library, also by way of links.
  if (targetPath == sourcePath || sameFileObject(targetPath, sourcePath) || isPathInsideFolder(targetPath, root)) {
    throw StateError(QString::fromUtf8(kChooseAnotherPlace));
  }
  co_return targetPath;
}

// Takes the target as given: the refusals are made in chooseExportTarget, so a target from
// elsewhere needs its own check by the caller.
QCoro::Task<void> LocalFileBridge::copyExport(QString file, QString target) const {
  const QString sourcePath = cleanAbsolutePath(file);
  const QString targetPath = cleanAbsolutePath(target);
  auto job = [sourcePath, targetPath] { replaceWithCopy(sourcePath, targetPath); };
  QCoro::Task<void> copied = runOnWorker(std::move(job));
  co_await copied;
}

QCoro::Task<bool> LocalFileBridge::moveExport(QString file, QString target) const {
  const QString sourcePath = cleanAbsolutePath(file);
  const QString targetPath = cleanAbsolutePath(target);
  auto job = [sourcePath, targetPath] {
    if (::rename(QFile::encodeName(sourcePath).constData(), QFile::encodeName(targetPath).constData()) != 0) {
      // EXDEV means two file systems; the rename has changed nothing, so the caller can fall back
      // to copyExport.
      if (errno == EXDEV) return false;
      // Named by its target: the folder the user chose is the one that can refuse it.
      throw FileSystemError(QStringLiteral("Cannot move the backup from ") + sourcePath, targetPath, errno);
    }
    // A throw from here comes after the rename: the file already has its new name, though that may
    // not have reached the device.
    syncFolder(QFileInfo(targetPath).absolutePath());
    return true;
  };
  QCoro::Task<bool> moved = runOnWorker(std::move(job));
  co_return co_await moved;
}

QCoro::Task<QVariantMap> LocalFileBridge::appInfo() const {
  const MethodChannel channel = channel_;
  const QString method = QStringLiteral("appInfo");
  const QVariant noArguments;
  QCoro::Task<QVariant> call = channel.invokeMethod(method, noArguments);
  const QVariant answer = co_await call;
  if (isNone(answer)) co_return QVariantMap{};
  if (answer.typeId() != QMetaType::QVariantMap) {
    throw std::runtime_error("appInfo: the host's answer is not a map");
  }
  co_return answer.toMap();
}
