/*
 * Checks the wording and sizing of the recorded take history: list height, titles, subtitles and
 * the storage line. The takes come from `takeWith`, which fixes the date and reference range and
 * varies just the values that alter a subtitle.
 */
#include <gtest/gtest.h>

#include "features/media_library/media_library_screen.h"
#include "features/practice_screen/follow/take_history_text.h"

namespace {

PracticeTake takeWith(double offset, bool alignmentKnown = true, double speed = 0.75,
                      std::optional<RecordingAlignment> alignment = std::nullopt) {
  PracticeTake::Fields f;
  f.id = QStringLiteral("take_1");
  f.packId = QStringLiteral("p");
  f.videoPath = QStringLiteral("/v.mp4");
  f.referencePath = QStringLiteral("/r.mp4");
  // The fraction is close to a full second, so a title that rounded would show 09:05:05 instead of
  // 09:05:04.
  f.createdAt = *LocalDateTime::fromFields(2026, 3, 7, 9, 5, 4, 987654);
  f.referenceStartMs = 12345;
  f.referenceEndMs = 20000;
  f.referenceSpeed = speed;
  f.alignmentKnown = alignmentKnown;
  f.manualOffsetSec = offset;
  f.alignment = alignment;
  return PracticeTake(f);
}

TEST(TakeHistoryText, HeightsForZeroToFourTakes) {
  // The height grows with each take up to three and then stays at 360, so four and five takes give
  // the same value.
  const int expected[] = {100, 170, 262, 358, 360, 360};
  for (int n = 0; n < 6; ++n) EXPECT_EQ(takeHistoryDesktopHeight(n), expected[n]) << n;
}

TEST(TakeHistoryText, TitlesNumberNewestHighestAndCutTheFraction) {
  const PracticeTake take = takeWith(0);
  // The number is the count minus the index: index 0 of 3 is take 3, index 2 is take 1.
  EXPECT_EQ(takeHistoryTitle(take, 0, 3), QStringLiteral("录像 3 · 2026-03-07 09:05:04"));
  EXPECT_EQ(takeHistoryTitle(take, 2, 3), QStringLiteral("录像 1 · 2026-03-07 09:05:04"));
}

TEST(TakeHistoryText, SubtitlesAndOffsets) {
  struct Case {
    PracticeTake take;
    QString expected;
  };
  // The start of 12345 ms appears as 12.3s. Without a known alignment, the speed and start are
  // left out and a request to calibrate by hand is added. A whole speed keeps one decimal here, as
  // in 1.0×, where `practiceSpeed` gives 1×.
  const Case cases[] = {
      {takeWith(-0.5), QStringLiteral("0.75× · 12.3s 起 · 估算对齐 · 偏移 -0.50s")},
      {takeWith(0.25, true, 1.0), QStringLiteral("1.0× · 12.3s 起 · 估算对齐 · 偏移 +0.25s")},
      {takeWith(0, true, 0.5), QStringLiteral("0.5× · 12.3s 起 · 估算对齐 · 未微调")},
      {takeWith(0, true, 0.75, RecordingAlignment({.captureHostUs = 1, .sampleHostUs = 1, .displayHostUs = 1, .referenceSpeed = 0.75})),
       QStringLiteral("0.75× · 12.3s 起 · 时间戳对齐 · 未微调")},
      {takeWith(0, false, 1.0), QStringLiteral("旧录像 · 未微调 · 请手动校准")},
  };
  for (const Case &c : cases) EXPECT_EQ(takeHistorySubtitle(c.take), c.expected);
  EXPECT_EQ(takeSpeedText(1.25), QStringLiteral("1.25"));
  EXPECT_EQ(takeSpeedText(2), QStringLiteral("2.0"));
  // The size is built with the media library's own formatter, so both places must show the same
  // bytes alike.
  EXPECT_EQ(takeHistoryStorageLine(2048, 3),
            QStringLiteral("本舞段跟拍约占 ") + MediaLibraryScreen::fmtBytes(2048) + QStringLiteral(" · 共 3 条"));
}

}  // namespace
