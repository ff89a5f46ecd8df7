/*
 * Checks the practice screen's text helpers against tables of inputs and expected results: times,
 * speeds, percent steps, section speed snapping and the A/B loop fields. The loop tests first fix
 * how a typed field becomes milliseconds, then how the start and end checks judge those values
 * against each other and the video length. The error texts are compared literally, so a change of
 * wording fails here too.
 */
#include <gtest/gtest.h>

#include "features/practice_screen/support/practice_text.h"

namespace {

TEST(PracticeText, TimesAreWholeMinutesAndSecondsTruncated) {
  // 3725000 ms is 3725 s, or 62 minutes and 5 seconds: minutes run past 59 because there is no
  // hour part. A negative time shows as zero.
  const std::vector<std::pair<std::int64_t, QString>> cases{{0, "00:00"},     {999, "00:00"},     {75000, "01:15"},
                                                            {75999, "01:15"}, {3725000, "62:05"}, {-500, "00:00"}};
  for (const auto &[ms, text] : cases) EXPECT_EQ(practiceTime(ms), text) << ms;
}

TEST(PracticeText, SpeedsDropTrailingZeros) {
  const std::vector<std::pair<double, QString>> cases{{1.0, "1×"},   {2.0, "2×"},      {0.5, "0.5×"},  {0.75, "0.75×"},
                                                      {0.8, "0.8×"}, {0.805, "0.81×"}, {1.25, "1.25×"}};
  for (const auto &[speed, text] : cases) EXPECT_EQ(practiceSpeed(speed), text) << speed;
}

TEST(PracticeText, SpeedPercentRoundsHalvesAwayFromZeroOnTheProduct) {
  // 0.805 * 100 is 80.50000000000001 and 0.285 * 100 is 28.499999999999996.
  const std::vector<std::pair<double, int>> cases{{0.8, 80}, {0.805, 81}, {0.285, 28}, {1.0, 100}, {1.245, 125}};
  for (const auto &[speed, percent] : cases) EXPECT_EQ(speedPercent(speed), percent) << speed;
}

TEST(PracticeText, ASpeedStepIsClampedAndAnUnchangedSpeedIsNotHandedOn) {
  // 22 percent lies under the floor and becomes 0.25; 128 percent lies over the ceiling and
  // becomes 1.25.
  EXPECT_EQ(speedForPercent(27 - 5, 0.27), 0.25);
  EXPECT_EQ(speedForPercent(123 + 5, 1.23), 1.25);
  EXPECT_EQ(speedForPercent(60, 1.0), 0.6);
  EXPECT_EQ(speedForPercent(100, 1.0), std::nullopt);
  // The speeds differ by only 0.00005, which counts as unchanged, so the comparison needs a
  // tolerance rather than exact equality.
  EXPECT_EQ(speedForPercent(100, 1.00005), std::nullopt);
  EXPECT_EQ(speedForPercent(25, 0.25), std::nullopt);
}

TEST(PracticeText, SectionSpeedsSnapWithinOneThousandth) {
  // 0.7505 is 0.0005 away from 0.75 and snaps; 0.76 is 0.01 away and passes through untouched.
  EXPECT_EQ(snapSlotSpeed(0.7505), 0.75);
  EXPECT_EQ(snapSlotSpeed(0.9991), 1.0);
  EXPECT_EQ(snapSlotSpeed(0.76), 0.76);
}

TEST(PracticeText, LoopFieldsReadLocaleFreeSecondsAndRefuseWhatIsOutOfRange) {
  const std::int64_t duration = 30000;
  // Accepted values round to the nearest millisecond: 10.0006 s is 10000.6 ms and gives 10001. The
  // range applies before rounding, since 30.0001 s would otherwise round to 30000 and be accepted.
  // 1e300 also has to be refused before any conversion to a 64-bit integer.
  const std::vector<std::pair<QString, std::optional<std::int64_t>>> cases{{" 12.5 ", 12500},
                                                                           {"1e1", 10000},
                                                                           {"10.0004", 10000},
                                                                           {"10.0006", 10001},
                                                                           {"0", 0},
                                                                           {"30", 30000},
                                                                           {"30.0001", std::nullopt},
                                                                           {"-1", std::nullopt},
                                                                           {"abc", std::nullopt},
                                                                           {"12,5", std::nullopt},
                                                                           {"inf", std::nullopt},
                                                                           {"nan", std::nullopt},
                                                                           {"1e300", std::nullopt},
                                                                           {"", std::nullopt}};
  for (const auto &[text, ms] : cases) EXPECT_EQ(loopFieldMs(text, duration), ms) << text.toStdString();
  EXPECT_EQ(loopFieldSeconds(12500), "12.500");
}

TEST(PracticeText, LoopFieldsRefuseCommasOnALongVideo) {
  // An hour long, so a comma read as a group separator would give a range inside it.
  const std::int64_t duration = 3'600'000;
  for (const QString text : {"0,250", "1,500", "12,5", "0,050", " 0,050 ", "1,000.5"}) {
    SCOPED_TRACE(text.toStdString());
    EXPECT_EQ(loopFieldMs(text, duration), std::nullopt);
    EXPECT_EQ(loopStartError(text, duration), "起点须在视频范围内");
    // The start "0" is valid here, so the end message can only come from the comma text.
    EXPECT_EQ(loopEndError("0", text, duration), "终点须晚于起点，且不超过视频结尾");
  }
  // The same kinds of number without commas are accepted, which shows that the refusals above come
  // from the comma and not from the size.
  EXPECT_EQ(loopFieldMs("0.050", duration), 50);
  EXPECT_EQ(loopFieldMs("1500", duration), 1'500'000);
}

TEST(PracticeText, LoopChecksKeepAInsideTheVideoAndBAfterA) {
  const std::int64_t duration = 30000;
  const QString startMessage = "起点须在视频范围内";
  const QString endMessage = "终点须晚于起点，且不超过视频结尾";
  // "30" is a readable field value, yet it is refused as a start because no end could follow it
  // inside a 30 s video; 29.999 still leaves one millisecond.
  EXPECT_EQ(loopStartError("30", duration), startMessage);
  EXPECT_EQ(loopStartError("x", duration), startMessage);
  EXPECT_EQ(loopStartError("29.999", duration), std::nullopt);
  EXPECT_EQ(loopEndError("10", "30", duration), std::nullopt);
  // The fields become 10000 and 10001 ms, and a gap of one millisecond is enough.
  EXPECT_EQ(loopEndError("10.0004", "10.0006", duration), std::nullopt);
  EXPECT_EQ(loopEndError("10", "10", duration), endMessage);
  // An unreadable start makes the end check fail as well, with the end message.
  EXPECT_EQ(loopEndError("x", "20", duration), endMessage);
  EXPECT_EQ(loopEndError("10", "31", duration), endMessage);
}

}  // namespace
