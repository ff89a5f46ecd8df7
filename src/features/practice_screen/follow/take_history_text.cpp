/*
 * Builds the strings and the height that a list of practice takes is shown with.
 * takeHistorySubtitle is assembled from takeSpeedText and takeOffsetText; the other functions
 * stand alone. All are pure functions of their arguments.
 */
#include "features/practice_screen/follow/take_history_text.h"

#include <algorithm>
#include <cmath>

#include "core/byte_count_text.h"

QString takeHistoryTitle(const PracticeTake &take, int index, int count) {
  const LocalDateTime &t = take.createdAt();
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QChar(u'0')); };
  const QString when = QStringLiteral("%1-%2-%3 %4:%5:%6")
                           .arg(t.year(), 4, 10, QChar(u'0'))
                           .arg(two(t.month()), two(t.day()), two(t.hour()), two(t.minute()), two(t.second()));
  // Counts down the list: with 5 takes, index 0 reads "录像 5" and index 4 reads "录像 1".
  return QStringLiteral("录像 ") + QString::number(count - index) + QStringLiteral(" · ") + when;
}

QString takeSpeedText(double speed) {
  QString text = QString::number(speed, 'g', 17);
  // The shortest text that reads back to the same double.
  for (int digits = 1; digits <= 17; ++digits) {
    // For 0.75 one digit gives "0.8", which reads back differently, so two digits win; 1.0 stops
    // at "1" and gains ".0" below.
    const QString candidate = QString::number(speed, 'g', digits);
    if (candidate.toDouble() == speed) {
      text = candidate;
      break;
    }
  }
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

QString takeOffsetText(double offset) {
  if (offset == 0) return QStringLiteral("未微调");
  // Only the plus is added by hand; a negative number brings its own minus.
  return QStringLiteral("偏移 ") + (offset >= 0 ? QStringLiteral("+") : QString()) + QString::number(offset, 'f', 2) +
         QStringLiteral("s");
}

QString takeHistorySubtitle(const PracticeTake &take) {
  const QString offset = takeOffsetText(take.manualOffsetSec());
  if (!take.alignmentKnown()) return QStringLiteral("旧录像 · ") + offset + QStringLiteral(" · 请手动校准");
  return takeSpeedText(take.referenceSpeed()) + QStringLiteral("× · ") +
         QString::number(double(take.referenceStartMs()) / 1000.0, 'f', 1) + QStringLiteral("s 起 · ") +
         (take.alignment() ? QStringLiteral("时间戳对齐") : QStringLiteral("估算对齐")) + QStringLiteral(" · ") +
         offset;
}

QString takeHistoryStorageLine(std::int64_t storedBytes, int count) {
  return QStringLiteral("本舞段跟拍约占 ") + fmtBytes(storedBytes) + QStringLiteral(" · 共 ") +
         QString::number(count) + QStringLiteral(" 条");
}

int takeHistoryDesktopHeight(int count) {
  if (count <= 0) return 100;
  // One take gives 166, raised to 170; two give 262, three 358, and from four on it stays at 360.
  return std::clamp(96 * count + 70, 170, 360);
}
