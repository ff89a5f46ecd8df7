// Where a follower player belongs, how fast it runs, when a drift is corrected, and how the
// heard side is stored.
#include <gtest/gtest.h>

#include "features/practice_screen/compare/compare_listen.h"
#include "features/practice_screen/compare/drift_corrector.h"
#include "features/practice_screen/compare/follower_timing.h"

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Builds a 20-second take that starts at `startMs` of the reference. Its own offset is
// deliberately not zero: a mapping that added it would land 1500 ms away from each expected
// position below that uses an aligned take.
PracticeTake take(std::int64_t startMs, double speed, bool alignmentKnown = true) {
  PracticeTake::Fields f;
  f.id = QStringLiteral("take_1");
  f.packId = QStringLiteral("pack_1");
  f.videoPath = QStringLiteral("/takes/take_1.mp4");
  f.referencePath = QStringLiteral("/packs/clip.mp4");
  f.referenceStartMs = startMs;
  f.referenceEndMs = startMs + 20000;
  f.referenceSpeed = speed;
  f.alignmentKnown = alignmentKnown;
  f.manualOffsetSec = 1.5;  // the stored offset never counts: the screen's does
  return PracticeTake(f);
}

// With an aligned take the reference position is shifted by the take's start, divided by the
// recorded speed, and the offset is added last: (12000 - 10000) / 0.5 = 4000, plus 250 gives 4250.
// Without a take, or with unknown alignment, start and speed drop out and only the offset applies:
// 12000 - 500 = 11500. Negative results are not clamped, so a caller has to handle a follower that
// has not begun yet. 0.0006 s is 0.6 ms and must come out as 1, not be cut to 0.
TEST(FollowerTiming, MapsTheReferencePositionThroughTheTakeAndTheScreenOffset) {
  struct Case {
    const char *name;
    std::optional<PracticeTake> take;
    double offsetSec;
    milliseconds reference;
    milliseconds expected;
  };
  const Case cases[] = {
      {"no take, +0.5 s", std::nullopt, 0.5, 10000ms, 10500ms},
      {"no take, negative result kept", std::nullopt, -2.0, 1000ms, -1000ms},
      {"no take, a fraction of a millisecond rounds", std::nullopt, 0.0006, 1000ms, 1001ms},
      {"take at half speed from 10 s", take(10000, 0.5), 0.0, 12000ms, 4000ms},
      {"take with screen offset", take(10000, 0.5), 0.25, 12000ms, 4250ms},
      {"before the take's start maps negative", take(10000, 1.0), 0.0, 9000ms, -1000ms},
      {"unknown alignment: the reference position plus offset", take(10000, 0.5, false), -0.5, 12000ms, 11500ms},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(followerPosition(c.take, c.offsetSec, c.reference), c.expected) << c.name;
  }
}

// A take recorded at half speed already plays slowly, so its follower runs at 0.75 / 0.5 = 1.5 to
// keep up. Without a take there is nothing to divide by and the reference speed is used as it is.
TEST(FollowerTiming, SpeedIsTheReferenceSpeedOverTheRecordedOne) {
  EXPECT_DOUBLE_EQ(followerSpeed(0.5, take(0, 0.5)), 1.0);
  EXPECT_DOUBLE_EQ(followerSpeed(0.75, take(0, 0.5)), 1.5);
  EXPECT_DOUBLE_EQ(followerSpeed(0.75, std::nullopt), 0.75);
}

// The drift limit is strict (120 is refused) while the interval limit is inclusive (600 ms
// passes).
TEST(DriftCorrector, ComparisonCorrectsOnlyWhilePlayingAndAtLeast600MsApart) {
  DriftCorrector d(DriftCorrector::comparisonPolicy());
  const DriftCorrector::TimePoint t0(10s);
  EXPECT_FALSE(d.shouldCorrect(100, true, t0)) << "100 ms is within tolerance";
  EXPECT_FALSE(d.shouldCorrect(120, true, t0)) << "only above 120 ms";
  EXPECT_FALSE(d.shouldCorrect(200, false, t0)) << "never while paused";
  ASSERT_TRUE(d.shouldCorrect(200, true, t0));
  d.begin(t0);
  // Both the drift and the 700 ms gap would allow a correction here, so only the missing `end()`
  // can refuse it.
  EXPECT_FALSE(d.shouldCorrect(500, true, t0 + 700ms)) << "one seek in flight";
  d.end();
  // The interval counts from `begin(t0)`, not from `end()`, so the time a seek takes is part of
  // the 600 ms.
  EXPECT_FALSE(d.shouldCorrect(500, true, t0 + 599ms));
  EXPECT_TRUE(d.shouldCorrect(500, true, t0 + 600ms));
}

// Both ghost intervals are strict, unlike the comparison's: exactly 120 ms and exactly 400 ms are
// still refused. The playing flag picks the interval at the time of the question, so the same
// correction at t0 is far enough back at 121 ms when paused but not at 400 ms when playing.
TEST(DriftCorrector, GhostCorrectsWhilePausedTooAndMoreOften) {
  DriftCorrector d(DriftCorrector::ghostPolicy());
  const DriftCorrector::TimePoint t0(10s);
  EXPECT_FALSE(d.shouldCorrect(120, false, t0));
  ASSERT_TRUE(d.shouldCorrect(121, false, t0));
  d.begin(t0);
  d.end();
  EXPECT_FALSE(d.shouldCorrect(300, false, t0 + 120ms)) << "paused: more than 120 ms apart";
  EXPECT_TRUE(d.shouldCorrect(300, false, t0 + 121ms));
  EXPECT_FALSE(d.shouldCorrect(300, true, t0 + 400ms)) << "playing: more than 400 ms apart";
  EXPECT_TRUE(d.shouldCorrect(300, true, t0 + 401ms));
}

// `landed()` takes reference minus follower, so a positive value means the follower came down
// behind. Each value is added to the lead and the sum is held between 0 and `kMaxLeadMs`: 0 + 80 =
// 80, 80 - 30 = 50, 50 - 500 becomes 0, and 5000 stops at the maximum.
TEST(DriftCorrector, PlayingCorrectionsAimAheadByWhereThePreviousOnesLanded) {
  DriftCorrector d(DriftCorrector::comparisonPolicy());
  EXPECT_EQ(d.correctionTarget(10000, true), 10000) << "nothing learned yet";
  d.landed(80);
  EXPECT_EQ(d.correctionTarget(20000, true), 20080) << "it landed 80 ms behind";
  d.landed(-30);
  EXPECT_EQ(d.correctionTarget(30000, true), 30050) << "an overshoot takes lead off";
  d.landed(-500);
  EXPECT_EQ(d.correctionTarget(40000, true), 40000) << "never a negative lead";
  d.landed(5000);
  EXPECT_EQ(d.correctionTarget(50000, true), 50000 + DriftCorrector::kMaxLeadMs) << "a stall is bounded";
  EXPECT_EQ(d.correctionTarget(60000, false), 60000) << "a paused seek lands where it is sent";
}

// A follower that restarts 150 ms after each seek, whose reported position froze for a
// second while the machine was busy. The old corrector learned its lead from the drift
// seen at each correction, so the frozen reading went into the lead and the following
// corrections overshot by most of a second. Learning only from landings, the lead stays
// at the restart delay and every correction lands within tolerance.
TEST(DriftCorrector, AStallInTheReportedPositionsDoesNotFeedTheLead) {
  // Trace: the first tick sees 400 ms of drift, seeks without a lead and lands 150 ms behind,
  // which teaches a lead of 150. That is still above 120, so a second correction follows 600 ms
  // later at tick 30 and lands exactly on the reference.
  constexpr std::int64_t kRestartMs = 150;
  DriftCorrector d(DriftCorrector::comparisonPolicy());
  DriftCorrector::TimePoint now(10s);
  std::int64_t reference = 10000;
  std::int64_t follower = 10000 - 400;  // knocked off
  std::int64_t worstLanding = 0;
  for (int tick = 0; tick < 300; ++tick) {
    now += 20ms;
    reference += 20;
    follower += 20;
    const bool stalled = tick >= 40 && tick < 90;  // the follower's reading stands still
    // From tick 40 the reading is fixed at 10000 + 800 - 400 = 10400 while the reference moves on,
    // so the apparent drift grows although the real follower still keeps pace.
    const std::int64_t reported = stalled ? 10000 + 40 * 20 - 400 : follower;
    if (!d.shouldCorrect(std::llabs(reported - reference), true, now)) continue;
    d.begin(now);
    // The drift is measured again from the real position once the correction has begun. During the
    // stall it is 0, so the attempt is dismissed: no seek is sent and nothing reaches `landed()`.
    const std::int64_t live = reference - follower;
    if (!d.exceedsThreshold(std::llabs(live))) {
      d.dismiss();
      continue;
    }
    follower = d.correctionTarget(reference, true) - kRestartMs;  // landed, the reference 150 ms on
    d.landed(reference - follower);
    d.end();
    worstLanding = std::max<std::int64_t>(worstLanding, std::llabs(reference - follower));
    EXPECT_LE(d.leadMs(), DriftCorrector::kMaxLeadMs);
  }
  EXPECT_EQ(d.leadMs(), kRestartMs);
  EXPECT_LE(worstLanding, kRestartMs) << "only the first landing, before anything was learned, is off";
  EXPECT_LE(std::llabs(reference - follower), 120);
}

// `begin()` at t0 + 600 ms moves the last correction forward and `dismiss()` has to put t0 back.
// If the later time stayed, the question at t0 + 610 ms would be only 10 ms after it and be
// refused.
TEST(DriftCorrector, ADismissedCorrectionLeavesTheIntervalAsItWas) {
  DriftCorrector d(DriftCorrector::comparisonPolicy());
  const DriftCorrector::TimePoint t0(10s);
  d.begin(t0);
  d.end();
  d.begin(t0 + 600ms);
  d.dismiss();
  EXPECT_FALSE(d.seeking());
  EXPECT_EQ(d.lastCorrection(), t0);
  EXPECT_TRUE(d.shouldCorrect(300, true, t0 + 610ms)) << "the next tick may correct at once";
}

// Matching is case-sensitive, and an empty or unknown string falls back to left. The muted flag
// wins over any stored side, so the round trip below passes false to get the side itself back.
TEST(CompareListenCodec, ReadsWritesAndNamesTheSide) {
  struct Case {
    QString stored;
    bool muted;
    CompareListen expected;
  };
  const Case reads[] = {{"right", false, CompareListen::right}, {"mute", false, CompareListen::mute},
                        {"left", false, CompareListen::left},   {"", false, CompareListen::left},
                        {"RIGHT", false, CompareListen::left},  {"right", true, CompareListen::mute},
                        {"left", true, CompareListen::mute}};
  for (const Case &c : reads) EXPECT_EQ(compareListenFromPack(c.stored, c.muted), c.expected) << c.stored.toStdString();
  for (CompareListen l : {CompareListen::left, CompareListen::right, CompareListen::mute}) {
    EXPECT_EQ(compareListenFromPack(compareListenName(l), false), l);
  }
  EXPECT_EQ(compareListenName(CompareListen::mute), "mute");
  // A value outside the enumerators also gets the name of the default side, so what is written can
  // be read back.
  EXPECT_EQ(compareListenName(static_cast<CompareListen>(7)), "left");
  EXPECT_EQ(compareListenText(CompareListen::right), "CompareListen.right");
}

}  // namespace
