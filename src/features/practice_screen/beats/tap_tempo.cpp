/*
 * Turns a run of taps into a tempo and parses the BPM field. tap() filters the intervals around
 * their median, then refreshes the tempo, hint and field text that the panel reads back. reset()
 * and setTempo() replace that state from outside.
 */
#include "features/practice_screen/beats/tap_tempo.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/rounding.h"
#include "features/practice_screen/support/practice_text.h"

using std::chrono::duration_cast;
using std::chrono::milliseconds;

void TapTempo::tap(Clock::time_point now) {
  fieldText_.reset();
  if (!taps_.empty() && duration_cast<milliseconds>(now - taps_.back()) > kRestartGap) taps_.clear();
  taps_.push_back(now);
  while (int(taps_.size()) > kMaxTaps) taps_.pop_front();

  if (int(taps_.size()) < kMinTaps) {
    tempo_.reset();
    hint_ = QStringLiteral("再点 ") + QString::number(kMinTaps - int(taps_.size())) + QStringLiteral(" 次（点错就按「重测」）");
    return;
  }
  // Taps at 0, 500, 1000, 1500 and 2500 ms give 500, 500, 500 and 1000. The median is 500, the
  // range 350 to 675 drops the 1000, and the result is 120 BPM.
  std::vector<double> intervals;
  for (std::size_t i = 1; i < taps_.size(); ++i) {
    intervals.push_back(double(duration_cast<milliseconds>(taps_[i] - taps_[i - 1]).count()));
  }
  std::sort(intervals.begin(), intervals.end());
  const double m = intervals[intervals.size() / 2];
  std::vector<double> kept;
  for (double x : intervals) {
    if (x >= 0.7 * m && x <= 1.35 * m) kept.push_back(x);
  }
  // Four taps give just three intervals, so then none may be dropped.
  if (kept.size() < 3) {
    hint_ = QStringLiteral("点拍不稳定，建议用「分析视频节拍」");
    return;
  }
  const double m2 = kept[kept.size() / 2];  // already sorted
  if (m2 < 250 || m2 > 1200) {
    hint_ = QStringLiteral("节奏超出范围，试试分析视频");
    return;
  }
  // Intervals of 1000 to 1200 ms all end up at 60 BPM, those of 250 to 300 ms at 200.
  const double bpm = std::clamp(60000.0 / m2, 60.0, 200.0);
  const double spread = (kept.back() - kept.front()) / m2;
  tempo_ = bpm;
  fieldText_ = QString::number(*roundToInt64(bpm));
  hint_ = spread > 0.25 ? QStringLiteral("波动偏大，更推荐「分析视频节拍」") : QStringLiteral("可继续点校准；点错请「重测」");
}

void TapTempo::reset() {
  taps_.clear();
  tempo_.reset();
  fieldText_.reset();
  hint_ = QStringLiteral("已清空，重新跟着鼓点点");
}

void TapTempo::setTempo(double bpm, QString hint) {
  tempo_ = bpm;
  hint_ = std::move(hint);
}

std::optional<double> bpmFieldValue(const QString &text) {
  // Infinity, typed or overflowed to, clamps to the top like any large value.
  const std::optional<double> value = typedDecimal(text);
  if (!value || std::isnan(*value) || !(*value > 0)) return std::nullopt;
  return std::clamp(*value, 40.0, 240.0);
}
