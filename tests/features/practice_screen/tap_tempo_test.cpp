// Tempo by tapping and the BPM field's value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "features/practice_screen/beats/tap_tempo.h"

namespace {

using std::chrono::milliseconds;

// What one run of taps leaves to check. An absent hint is flattened to an empty QString, while
// tempo and field stay optional so that "no tempo yet" is a value the table can expect.
struct Tapped {
  std::optional<double> tempo;
  QString hint;
  std::optional<QString> field;
};

// Taps at 0 and then after each interval.
Tapped tapIntervals(TapTempo &tempo, const std::vector<int> &intervals) {
  // The test supplies the time points itself, so intervals are exact and nothing waits on the real
  // clock.
  TapTempo::Clock::time_point t{std::chrono::hours(1)};
  tempo.tap(t);
  for (int gap : intervals) {
    t += milliseconds(gap);
    tempo.tap(t);
  }
  return {tempo.tempo(), tempo.hint().value_or(QString()), tempo.fieldText()};
}

// Tempo is 60000 divided by the middle interval: 500, 520, 480, 600 sort to 480, 500, 520, 600,
// and the upper middle 520 gives 115.38, shown as "115". Results clamp to 60..200 (1100 ms is
// 54.5, so 60), but 1300 ms gives none. For 400, 500, 600 the spread is 200 / 500 = 0.4, which
// keeps the tempo and changes the hint.
TEST(TapTempo, IntervalRules) {
  const QString calm = QStringLiteral("可继续点校准；点错请「重测」");
  const QString wide = QStringLiteral("波动偏大，更推荐「分析视频节拍」");
  struct Case {
    const char *name;
    std::vector<int> intervals;
    std::optional<double> tempo;
    QString hint;
    std::optional<QString> field;
  };
  const std::vector<Case> cases{
      {"steady 500", {500, 500, 500}, 120.0, calm, "120"},
      {"two kept of three", {500, 500, 900}, std::nullopt, QStringLiteral("点拍不稳定，建议用「分析视频节拍」"), std::nullopt},
      {"upper middle", {500, 520, 480, 600}, 60000.0 / 520, calm, "115"},
      {"spread 0.4", {400, 500, 600}, 120.0, wide, "120"},
      {"too slow", {1300, 1300, 1300}, std::nullopt, QStringLiteral("节奏超出范围，试试分析视频"), std::nullopt},
      {"slow end clamps", {1100, 1100, 1100}, 60.0, calm, "60"},
      {"fast end clamps", {250, 250, 250}, 200.0, calm, "200"},
      {"three taps", {500, 500}, std::nullopt, QStringLiteral("再点 1 次（点错就按「重测」）"), std::nullopt},
      {"a 2.6 s gap restarts", {500, 500, 500, 2600}, std::nullopt, QStringLiteral("再点 3 次（点错就按「重测」）"), std::nullopt},
      {"a 2.5 s gap does not", {500, 500, 2500}, std::nullopt, QStringLiteral("点拍不稳定，建议用「分析视频节拍」"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TapTempo tempo;
    const Tapped got = tapIntervals(tempo, c.intervals);
    // Must be an ASSERT: the next line dereferences got.tempo whenever the case expects one.
    ASSERT_EQ(got.tempo.has_value(), c.tempo.has_value());
    if (c.tempo) EXPECT_DOUBLE_EQ(*got.tempo, *c.tempo);
    EXPECT_EQ(got.hint, c.hint);
    EXPECT_EQ(got.field, c.field);
  }
}

TEST(TapTempo, KeepsTheLastSixteenTaps) {
  TapTempo tempo;
  // Kept with the first interval the spread is 0.3; the 17th tap drops it.
  std::vector<int> intervals{650};
  // 16 intervals plus the opening tap make 17 taps, one more than is kept.
  for (int i = 0; i < 15; ++i) intervals.push_back(500);
  tapIntervals(tempo, intervals);
  EXPECT_EQ(tempo.count(), 16);
  EXPECT_EQ(tempo.hint(), QStringLiteral("可继续点校准；点错请「重测」"));
  tempo.reset();
  EXPECT_EQ(tempo.count(), 0);
  EXPECT_FALSE(tempo.tempo());
  EXPECT_EQ(tempo.hint(), QStringLiteral("已清空，重新跟着鼓点点"));
}

// Positive input clamps to 40..240, even when it overflows a double or spells infinity. Zero,
// negatives and unparsable text give no value instead of the lower limit.
TEST(TapTempo, FieldValues) {
  struct Case {
    QString text;
    std::optional<double> value;
  };
  const std::vector<Case> cases{{"300", 240.0}, {"20", 40.0},  {" 97.6 ", 97.6}, {"1e999", 240.0},
                                {"inf", 240.0}, {" +INF ", 240.0}, {"-inf", std::nullopt},
                                {"0", std::nullopt},  {"-5", std::nullopt}, {"abc", std::nullopt},
                                {"", std::nullopt},   {"nan", std::nullopt}, {"1,200", std::nullopt}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(bpmFieldValue(c.text), c.value);
  }
}

}  // namespace
