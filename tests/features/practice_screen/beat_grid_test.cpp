// Live count, jumps to a count and stepping between eights, with the two eight lengths.
#include <gtest/gtest.h>

#include <limits>

#include "features/practice_screen/beats/beat_grid.h"

namespace {

// Sets the tempo and the time of the first count, and leaves the rest of the beats empty.
PackBeats beats(double bpm, std::int64_t count1) { return PackBeats(bpm, count1, std::nullopt, {}); }

TEST(BeatGrid, LiveCountAt120Bpm) {
  struct Case {
    std::int64_t position;
    bool showHalf;
    std::optional<LiveCount> count;
  };
  // At 120 BPM a count lasts 500 ms and an eight 4000, so 4999 is still count 8 and 5000 is count
  // 1 again. Before the first count there is none. The half count begins 275 ms into the count, at
  // 1275 and not at the midpoint 1250, and shows only when asked for.
  const std::vector<Case> cases{
      {999, false, std::nullopt},   {1000, false, LiveCount{1, false}}, {1499, false, LiveCount{1, false}},
      {1500, false, LiveCount{2, false}}, {4999, false, LiveCount{8, false}}, {5000, false, LiveCount{1, false}},
      {1274, true, LiveCount{1, false}},  {1275, true, LiveCount{1, true}},   {1275, false, LiveCount{1, false}},
      {1499, true, LiveCount{1, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(liveCountAt(beats(120, 1000), c.position, c.showHalf), c.count);
  }
  // Without a first count, or with a tempo of zero, there is no grid to count on.
  EXPECT_FALSE(liveCountAt(PackBeats(120, std::nullopt, std::nullopt, {}), 5000, false));
  EXPECT_FALSE(liveCountAt(beats(0, 0), 5000, false));
}

TEST(BeatGrid, JumpsGoToTheCountOfTheEightBeingPlayed) {
  // 6200 lies in the eight that starts at 5000, so count 3 is 5000 + 2 x 500 = 6000, and its half
  // is 250 later. A position before the first count uses the first eight, and count 9 gives none.
  EXPECT_EQ(countSeekTarget(beats(120, 1000), 6200, 3, false), 6000);
  EXPECT_EQ(countSeekTarget(beats(120, 1000), 6200, 3, true), 6250);
  EXPECT_EQ(countSeekTarget(beats(120, 1000), 200, 1, false), 1000);
  EXPECT_FALSE(countSeekTarget(beats(120, 1000), 200, 9, false));
  // Clamped into the players' range.
  EXPECT_EQ(countSeekTarget(beats(120, -5000), 0, 1, false), 0);
  // Unclamped, the half of count 8 would lie 3750 ms past the limit.
  EXPECT_EQ(countSeekTarget(beats(120, kMaxCountSeekMs), 0, 8, true), kMaxCountSeekMs);
}

TEST(BeatGrid, At97BpmTheWindowAndTheCountedEightDiffer) {
  // A count lasts 60000 / 97 = 618.557 ms, so an eight is 4948.45 ms, but the stepping window uses
  // whole milliseconds: 4948.
  const PackBeats b = beats(97, 10000);
  const auto second = steppedEight(b, 10000, +1);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (EightWindow{1, 14948, 4948}));
  // The window starts half a millisecond before the counted eight.
  EXPECT_EQ(liveCountAt(b, second->startMs, false), (LiveCount{8, false}));
  // For a jump, 14948 still belongs to the first eight, which ends at 14948.45, so count 1 leads
  // back to 10000.
  EXPECT_EQ(countSeekTarget(b, second->startMs, 1, false), 10000);
  EXPECT_EQ(liveCountAt(b, 14949, false), (LiveCount{1, false}));
  // The tenth eight: 9 x 4948 for stepping, 9 x 4948.45 rounded for jumps.
  EXPECT_EQ(steppedEight(b, 10000 + 8 * 4948, +1)->startMs, 10000 + 44532);
  EXPECT_EQ(countSeekTarget(b, 10000 + 44537, 1, false), 10000 + 44536);
}

TEST(BeatGrid, SteppingStaysWithinTheFirstAndTheLastIndex) {
  const PackBeats b = beats(120, 1000);
  EXPECT_EQ(*steppedEight(b, 1200, -1), (EightWindow{0, 1000, 4000}));
  EXPECT_EQ(*steppedEight(b, 0, -1), (EightWindow{0, 1000, 4000}));
  // The position is some 200000 eights in, beyond the last index, so the step ends on the limit.
  EXPECT_EQ(steppedEight(b, 1000 + 4000LL * 200000, +1)->index, kMaxEightIndex);
  EXPECT_FALSE(steppedEight(b, 1200, 0));
  EXPECT_EQ(*firstEight(b), (EightWindow{0, 1000, 4000}));
}

TEST(BeatGrid, ExtremeBeatsGiveNoneInsteadOfOverflowing) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Beat lengths that are huge, tiny, zero or not a number, and first counts at the ends of the
  // 64-bit range, where adding even one eight could overflow.
  const std::vector<PackBeats> extremes{
      beats(1e-300, 0),   beats(1e300, 0),   beats(std::numeric_limits<double>::infinity(), 0),
      beats(std::nan(""), 0), beats(120, kMax), beats(120, kMin), beats(0.000001, kMax - 10),
  };
  for (const PackBeats &b : extremes) {
    for (std::int64_t position : {std::int64_t(0), std::int64_t(123456), kMax, kMin}) {
      // None of these may trap, overflow or return a value outside the players' range.
      (void)liveCountAt(b, position, true);
      if (const auto t = countSeekTarget(b, position, 8, true)) {
        EXPECT_GE(*t, 0);
        EXPECT_LE(*t, kMaxCountSeekMs);
      }
      for (int delta : {-1, 1}) (void)steppedEight(b, position, delta);
      (void)firstEight(b);
    }
  }
  // A single beat here would last about 6e304 ms, far more than a 64-bit integer can hold.
  EXPECT_FALSE(steppedEight(beats(1e-300, 0), 0, 1));
  EXPECT_FALSE(firstEight(beats(120, kMax)));
}

}  // namespace
