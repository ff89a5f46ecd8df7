/*
 * Builds the exception text from action, path and, for a nonzero errno, the system's reason in
 * parentheses; error 0 gives just "Not a regular file: /a/b".
 */
#include "infrastructure/storage/file_system_error.h"

#include <cstring>

FileSystemError::FileSystemError(const QString &action, const QString &path, int error)
    : std::runtime_error((action + QStringLiteral(": ") + path +
                          (error ? QStringLiteral(" (") + QString::fromLocal8Bit(std::strerror(error)) +
                                       QStringLiteral(")")
                                 : QString()))
                             .toStdString()),
      path_(path),
      error_(error) {}
