/*
 * Converts between the practice screen's numbers and their texts without keeping any state. Typed
 * text goes through typedDecimal, then loopFieldMs, and the two error functions build on that, so
 * the dialog's checks and its values follow the same rules. Decimals use the C locale, whatever
 * the system's language.
 */
#include "features/practice_screen/support/practice_text.h"

#include <cmath>

#include <QLocale>

#include "core/rounding.h"

QString practiceTime(std::int64_t ms) {
  // Negative times show as 00:00. For example 3725999 ms gives 3725 s, which is 62 minutes and 5
  // seconds: 62:05.
  const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString practiceTime(std::chrono::milliseconds time) { return practiceTime(std::int64_t(time.count())); }

QString practiceSpeed(double speed) {
  QString text;
  if (std::isfinite(speed) && speed == std::trunc(speed)) {
    text = QString::number(static_cast<std::int64_t>(speed));
  } else {
    // Two decimals, then trailing zeros and a bare point are removed: 0.5 goes from "0.50" to
    // "0.5", and 0.999 from "1.00" over "1." to "1".
    text = QLocale::c().toString(speed, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text + QStringLiteral("×");
}

const QList<double> &practiceSlotSpeeds() {
  static const QList<double> speeds{0.25, 0.5, 0.75, 0.8, 0.9, 1.0};
  return speeds;
}

double snapSlotSpeed(double speed) {
  for (double preset : practiceSlotSpeeds()) {
    // Returns the preset itself, so 0.7504 becomes exactly 0.75.
    if (std::abs(preset - speed) < 0.001) return preset;
  }
  return speed;
}

int speedPercent(double speed) {
  const std::optional<std::int64_t> percent = roundToInt64(speed * 100);
  // A speed that has no whole percent is shown as normal speed.
  if (!percent) return 100;
  // Bounded before the cast, so the value fits an int.
  return int(std::clamp<std::int64_t>(*percent, -1000000, 1000000));
}

std::optional<double> speedForPercent(int percent, double current) {
  const double speed = std::clamp(percent, kMinSpeedPercent, kMaxSpeedPercent) / 100.0;
  // Compared after clamping: 130 percent becomes 1.25, which is none if 1.25 is already current.
  if (std::abs(speed - current) < 0.0001) return std::nullopt;
  return speed;
}

std::optional<double> typedDecimal(const QString &text) {
  QLocale c = QLocale::c();
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool ok = false;
  const double value = c.toDouble(text.trimmed(), &ok);
  if (ok) return value;
  // Out of range is reported as not ok, with the infinity it overflowed to.
  if (std::isinf(value)) return value;
  return std::nullopt;
}

QString loopFieldSeconds(std::int64_t ms) { return QLocale::c().toString(double(ms) / 1000.0, 'f', 3); }

std::optional<std::int64_t> loopFieldMs(const QString &text, std::int64_t durationMs) {
  const std::optional<double> seconds = typedDecimal(text);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return std::nullopt;
  // Refused before any conversion, so a huge number never reaches the integer.
  if (*seconds > double(durationMs) / 1000.0) return std::nullopt;
  // With a duration of 60000, "12.5" gives 12500 and "60" still passes as 60000.
  return roundToInt64(*seconds * 1000.0);
}

std::optional<QString> loopStartError(const QString &startText, std::int64_t durationMs) {
  const std::optional<std::int64_t> a = loopFieldMs(startText, durationMs);
  // The start must lie before the end of the video: with 60000, "59.999" passes and "60" does not.
  if (!a || *a < 0 || *a >= durationMs) return QStringLiteral("起点须在视频范围内");
  return std::nullopt;
}

std::optional<QString> loopEndError(const QString &startText, const QString &endText, std::int64_t durationMs) {
  const std::optional<std::int64_t> a = loopFieldMs(startText, durationMs);
  const std::optional<std::int64_t> b = loopFieldMs(endText, durationMs);
  // An unreadable start fails this check too, since the order cannot be judged. Equal values fail,
  // but an end exactly at the duration passes.
  if (!a || !b || *a >= *b || *b > durationMs) return QStringLiteral("终点须晚于起点，且不超过视频结尾");
  return std::nullopt;
}
