#pragma once
// Crash-safe writer of one JSON index file. Writes run one after another in call
// order; each replaces the whole file through a flushed ".pending" companion and a
// rename, after saving the content it replaces as ".previous". A crash at any point
// leaves the file with either its old or its new complete text.
#include <memory>

#include <QFuture>
#include <QString>
#include <QCoroTask>

#include "core/json/json.h"

class AtomicJsonStore {
 public:
  AtomicJsonStore();

  // Encodes `value` (compact JSON, dumpJson) now, then queues the replacement of `file` behind
  // every earlier write of this store. The task completes when this write is on disk,
  // or fails with this write's error; a failed write never blocks a later one.
  QCoro::Task<void> write(const QString &file, const Json &value);
  // The same for a value already encoded by the caller (its compact JSON text).
  QCoro::Task<void> writeText(const QString &file, QByteArray text);

  static QString pendingPath(const QString &file) { return file + QStringLiteral(".pending"); }
  static QString previousPath(const QString &file) { return file + QStringLiteral(".previous"); }

  // The replacement itself, blocking: parent folder, pending file written and
  // flushed (removed again when that fails), previous copy, rename, folder flush. Stops
  // at the first failing step.
  static void replaceFile(const QString &file, const QByteArray &text);

 private:
  QFuture<void> tail_;
};
