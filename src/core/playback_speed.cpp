/*
 * Tests a speed against the 0.2 to 5 range; the fallback and the throwing check both go through
 * that one test. NaN fails both comparisons, so it is refused without a case of its own.
 */
#include "core/playback_speed.h"

#include <QString>

#include "core/state_error.h"

bool isPlaybackSpeed(double speed) {
  // Percentages divided by 100 may miss the bounds by a rounding step.
  constexpr double slack = 1e-9;
  return speed >= kSlowestPlaybackSpeed - slack && speed <= kFastestPlaybackSpeed + slack;
}

double playbackSpeedOrNormal(double speed) { return isPlaybackSpeed(speed) ? speed : 1.0; }

void checkPlaybackSpeed(double speed) {
  if (isPlaybackSpeed(speed)) return;
  throw StateError(QStringLiteral("不支持的播放速度：%1（可用 %2 到 %3 倍）")
                       .arg(QString::number(speed, 'g', 6), QString::number(kSlowestPlaybackSpeed),
                            QString::number(kFastestPlaybackSpeed)));
}
