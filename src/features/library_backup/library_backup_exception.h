#pragma once
// The one failure type of library backup and restore: a Chinese text shown to the user
// unchanged, and a machine code the screen can act on. File-system errors of the platform
// (FileSystemError) pass through beside it.
#include <stdexcept>

#include <QString>

class LibraryBackupException : public std::runtime_error {
 public:
  LibraryBackupException(QString code, QString message);

  const QString &code() const { return code_; }
  const QString &message() const { return message_; }

  // The machine codes.
  static inline const QString busy = QStringLiteral("busy");
  static inline const QString invalidTarget = QStringLiteral("invalid_target");
  static inline const QString targetChanged = QStringLiteral("target_changed");
  static inline const QString libraryChanged = QStringLiteral("library_changed");
  static inline const QString metadataTooLarge = QStringLiteral("metadata_too_large");
  static inline const QString invalidBackup = QStringLiteral("invalid_backup");
  static inline const QString conflict = QStringLiteral("conflict");
  static inline const QString invalidJournal = QStringLiteral("invalid_journal");
  static inline const QString recoveryPending = QStringLiteral("recovery_pending");
  static inline const QString missingLibrary = QStringLiteral("missing_library");
  static inline const QString externalMedia = QStringLiteral("external_media");
  static inline const QString missingMedia = QStringLiteral("missing_media");

 private:
  QString code_;
  QString message_;
};

// invalid_backup with the given message.
[[noreturn]] void throwInvalidBackup(const QString &message);
[[noreturn]] void throwBackupError(const QString &code, const QString &message);
