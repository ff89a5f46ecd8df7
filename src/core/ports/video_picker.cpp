#include "core/ports/video_picker.h"

QStringList practiceVideoExtensions() {
  return {QStringLiteral("avi"), QStringLiteral("flv"), QStringLiteral("m4v"),  QStringLiteral("mkv"),
          QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("mpeg"), QStringLiteral("webm"),
          QStringLiteral("wmv")};
}

QString practiceVideoNameFilter() {
  // Dialog filters compare names case-sensitively on Linux, so each letter becomes a
  // class of both cases: "mp4" -> "*.[mM][pP]4".
  QStringList patterns;
  for (const QString &extension : practiceVideoExtensions()) {
    QString pattern = QStringLiteral("*.");
    for (const QChar c : extension) {
      if (c.isLetter()) {
        pattern += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
      } else {
        pattern += c;
      }
    }
    patterns += pattern;
  }
  return QStringLiteral("视频文件 (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}
