#pragma once
#include <stdexcept>

#include <QString>

// A failed file-system call: what was attempted, on which path, and the system's reason.
class FileSystemError : public std::runtime_error {
 public:
  FileSystemError(const QString &action, const QString &path, int error);
  const QString &path() const { return path_; }
  // errno of the failed call, 0 when the failure had no system error.
  int error() const { return error_; }

 private:
  QString path_;
  int error_;
};
