#pragma once
#include <stdexcept>
#include <string>

#include <QString>

// A failure whose text is meant for the user (Chinese). Screens show it after
// their action's prefix.
class StateError : public std::runtime_error {
 public:
  explicit StateError(const std::string &message) : std::runtime_error(message) {}
  explicit StateError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};
