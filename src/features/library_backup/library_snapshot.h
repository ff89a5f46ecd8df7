#pragma once
// What the backup code reads of a library folder: its two index files as rows, the
// inventory of its media folders, the conversion of stored paths to logical ones, and
// the signatures that reveal a change made by another writer. Blocking; run on a worker.
#include <cstdint>
#include <functional>
#include <vector>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include "features/library_backup/backup_format.h"

struct LibraryIndexes {
  JsonRows packs;
  JsonRows takes;
};

// invalid_backup "目录不是普通文件夹，原文件保持不变" unless the folder (not followed) is
// a directory or absent.
void requireDirectoryOrMissing(const QString &folder);
// The folder check on the root; missing_library when it is absent and that is not allowed.
void checkLibraryRoot(const QString &root, bool allowMissing);
// recovery_pending when "recording_recovery" lists an entry or the restore journal exists.
void checkNoRecovery(const QString &root, const QString &journal);

// A JSON file of at most 16 MiB ("索引超过16MiB限制"), strict UTF-8 JSON
// ("索引JSON损坏，原文件保持不变").
Json readBoundedJsonFile(const QString &path);
LibraryIndexes readLibraryIndexes(const QString &folder);

// The regular files below the media folders, sorted by path; every link fails the
// inventory. With `hash`, digests are computed (several files at once); else 64 zeros.
std::vector<BackupEntry> libraryInventory(const QString &folder, bool hash);

// Rows with every media path made logical (see LibraryBackupService), then checked.
JsonRows logicalRows(const JsonRows &rows, const QSet<QString> &known, bool takes, const QString &root);

// The take row with its alignment clocks made relative to the capture start.
Json relativeClock(const Json &row);

// File name to SHA-256 of "packs_index.json" and "takes_index.json" where they exist.
QMap<QString, QString> indexSignatures(const QString &folder);

// 16 bytes of the system's secure random generator as 32 lowercase hex digits.
QString newBackupToken();

// SHA-256 (hex) and length of the regular file `segments` below the folder handle,
// opened without following links.
struct FileDigest {
  QString sha256;
  std::int64_t bytes = 0;
};
FileDigest digestBelow(int dirFd, const QString &logicalPath, const QString &pathForErrors);

// Runs fn(0..count-1) on up to one thread per core. When calls fail, the failure of the
// lowest index is rethrown after all threads ended, as a loop in index order would.
void forEachInParallel(std::size_t count, const std::function<void(std::size_t)> &fn);

// True when `path` is `folder` or lies below it, compared segment by segment.
bool isSameOrInside(const QString &path, const QString &folder);
