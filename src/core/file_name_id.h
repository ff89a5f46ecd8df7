#pragma once
// Record ids that become parts of stored file names ("<pack id>_compare_…", "<take id>.mp4").
// Only the plain form is allowed, so a name built from an id is the same everywhere.
#include <QString>

// Non-empty, and only ASCII letters, digits, "_" and "-".
inline bool isFileNameId(const QString &id) {
  if (id.isEmpty()) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    const bool letterOrDigit = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
    if (!letterOrDigit && u != '_' && u != '-') return false;
  }
  return true;
}
