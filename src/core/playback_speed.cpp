#include "core/playback_speed.h"

#include <QString>

#include "core/state_error.h"

void checkPlaybackSpeed(double speed) {
  // Percentages divided by 100 may miss the bounds by a rounding step.
  constexpr double slack = 1e-9;
  if (speed >= kSlowestPlaybackSpeed - slack && speed <= kFastestPlaybackSpeed + slack) return;
  throw StateError(QStringLiteral("不支持的播放速度：%1（可用 %2 到 %3 倍）")
                       .arg(QString::number(speed, 'g', 6), QString::number(kSlowestPlaybackSpeed),
                            QString::number(kFastestPlaybackSpeed)));
}
