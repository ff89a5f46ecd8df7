/*
 * Answers with the override while one is set, otherwise with the folder Qt reports for the running
 * program.
 */
#include "core/app_paths.h"

#include <QCoreApplication>

namespace {
QString &overriddenDir() {
  static QString dir;
  return dir;
}
}  // namespace

QString executableDir() {
  if (!overriddenDir().isEmpty()) {
    return overriddenDir();
  }
  return QCoreApplication::applicationDirPath();
}

// An empty dir clears the override.
void overrideExecutableDir(const QString &dir) { overriddenDir() = dir; }
