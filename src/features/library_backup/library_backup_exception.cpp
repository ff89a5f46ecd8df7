/*
 * Builds the backup failure and throws it for callers that have only a code and a text.
 */
#include "features/library_backup/library_backup_exception.h"

// The base is initialised first, so what() is composed before the moves empty both arguments.
LibraryBackupException::LibraryBackupException(QString code, QString message)
    : std::runtime_error((code + QStringLiteral(": ") + message).toStdString()),
      code_(std::move(code)),
      message_(std::move(message)) {}

void throwInvalidBackup(const QString &message) {
  throw LibraryBackupException(LibraryBackupException::invalidBackup, message);
}

void throwBackupError(const QString &code, const QString &message) { throw LibraryBackupException(code, message); }
