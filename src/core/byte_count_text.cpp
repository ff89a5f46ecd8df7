/*
 * Chooses the unit before rounding, so 1048575 bytes still count as KB and print as 1024.0 KB.
 */
#include "core/byte_count_text.h"

QString fmtBytes(std::int64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1048576) return QString::number(double(bytes) / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}
