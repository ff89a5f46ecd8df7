#pragma once
// Texts and number rules of the practice screen: times as mm:ss, speeds as 0.75×,
// the speed control's percentages, typed numbers and the loop-range dialog's second fields.
#include <chrono>
#include <cstdint>
#include <optional>

#include <QList>
#include <QString>

// Whole minutes (not wrapped, two digits at least) and seconds, both truncated: 62:05.
QString practiceTime(std::chrono::milliseconds time);
QString practiceTime(std::int64_t ms);
// 1×, 0.5×, 0.75×.
QString practiceSpeed(double speed);

// Said when a stored speed (the last one, or a section's) is one no player takes.
inline const QString kStoredSpeedRefused = QStringLiteral("存下的速度无法播放，已按 1× 播放");

// The default speeds a section offers, in order.
const QList<double> &practiceSlotSpeeds();
// The default speed within 0.001 of `speed`, else `speed` itself.
double snapSlotSpeed(double speed);

// The speed control: whole percent of a speed, halves away from zero (0.805 -> 81).
int speedPercent(double speed);
inline constexpr int kMinSpeedPercent = 25;
inline constexpr int kMaxSpeedPercent = 125;
// The speed to hand on for a percent (clamped to 25..125), or none when it is within
// 0.0001 of `current`.
std::optional<double> speedForPercent(int percent, double current);

// A number as typed into a field: trimmed, digits with a decimal point and an optional
// exponent. Commas are refused, as group separators and as decimal commas alike: "1,500"
// may mean 1.5 or 1500. "inf" and magnitudes beyond a double give infinity, "nan" NaN.
std::optional<double> typedDecimal(const QString &text);

// Seconds with exactly three decimals: 12500 -> "12.500".
QString loopFieldSeconds(std::int64_t ms);
// A loop-range field: a typedDecimal, finite, at least 0 and
// at most durationMs / 1000; whole ms, halves away from zero. None otherwise.
std::optional<std::int64_t> loopFieldMs(const QString &text, std::int64_t durationMs);
// The field checks of the loop-range dialog: the message, or none when it passes.
std::optional<QString> loopStartError(const QString &startText, std::int64_t durationMs);
std::optional<QString> loopEndError(const QString &startText, const QString &endText, std::int64_t durationMs);
