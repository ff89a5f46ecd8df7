/*
 * Turns a pack's stored position, speed and file state into the text, tone, icon and action word
 * of its card. packCardStatus() takes the missing flag from its caller and does no file check
 * itself.
 */
#include "features/media_library/library_format.h"

#include <charconv>
#include <cmath>

#include <QFileInfo>

#include "core/records/dance_pack.h"

// Fractions of a second are dropped: 187999 ms gives 3 minutes and 187 % 60 = 7 seconds, "03:07".
// Negative positions show as "00:00".
QString fmtMs(std::int64_t ms) {
  if (ms < 0) ms = 0;
  const std::int64_t minutes = ms / 60000;
  const std::int64_t seconds = (ms / 1000) % 60;
  return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString fmtSpeed(double speed) {
  // Infinity and NaN return early, or ".0" would be appended to their names.
  if (!std::isfinite(speed)) return QString::number(speed);
  char buffer[64];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, speed, std::chars_format::fixed);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  // The shortest form of 1.0 is "1", so the fraction is added here.
  if (!text.contains(QLatin1Char('.'))) text += QStringLiteral(".0");
  return text;
}

bool packVideoMissing(const DancePack &pack) {
  const QFileInfo info(pack.videoPath());
  // A directory at the path also counts as missing.
  return pack.videoPath().isEmpty() || !info.exists() || !info.isFile();
}

bool packIsFresh(const DancePack &pack) { return pack.lastPositionMs() < 1 && !pack.lastSlotId().has_value(); }

PackCardStatus packCardStatus(const DancePack &pack, bool missing) {
  // Tested first, so a missing video outranks both fresh and resumed states.
  if (missing) {
    return {QStringLiteral("视频找不到了，点此重新选择"), PackCardStatus::Tone::Error, PackCardStatus::Icon::FolderOpen,
            QStringLiteral("重新选择")};
  }
  if (packIsFresh(pack)) {
    return {QStringLiteral("已添加 · 可以开始练习"), PackCardStatus::Tone::Muted, PackCardStatus::Icon::Play,
            QStringLiteral("开始练习")};
  }
  return {QStringLiteral("上次 ") + fmtMs(pack.lastPositionMs()) + QStringLiteral(" · ") + fmtSpeed(pack.lastSpeed()) +
              QStringLiteral("×"),
          PackCardStatus::Tone::Muted, PackCardStatus::Icon::Play, QStringLiteral("继续练习")};
}
