#pragma once
#include <stdexcept>
#include <string>

#include <QString>

// An operation this platform does not offer; its text is meant for the user.
class UnsupportedError : public std::runtime_error {
 public:
  explicit UnsupportedError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};
