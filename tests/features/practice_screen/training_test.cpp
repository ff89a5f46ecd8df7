/*
 * Checks the rules of training plans and steps, the queue that plays them and the progress marks
 * of a dance pack. Plans and steps validate in their constructors, so a queue is built from valid
 * values and only has to match their counts. From there advance() moves the position, and speed()
 * follows from the current step, the repeat and the plan's speed step. Progress marks are cycled
 * on a pack that is never changed in place: each cycle returns a new pack.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json/json.h"
#include "core/records/dance_pack.h"
#include "features/practice_screen/training/training_queue.h"

namespace {

const QStringList kA = {QStringLiteral("a")};

TrainingPlan plan(QStringList ids, std::int64_t repeats, double speedStep = 0.0) {
  return TrainingPlan(std::move(ids), repeats, 0, speedStep);
}

}  // namespace

// Ids must be present and distinct, repeats lie in 1..10 and rest in 0..30. The speed step must be
// finite and not negative; 0.25 passes and 0.3 does not. Each refused row breaks a single rule.
TEST(TrainingPlan, Rules) {
  struct Case {
    QStringList ids;
    std::int64_t repeats;
    std::int64_t rest;
    double step;
    bool valid;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {{QStringLiteral("a"), QStringLiteral("a")}, 1, 0, 0, false},
      {{}, 1, 0, 0, false},
      {kA, 0, 0, 0, false},
      {kA, 11, 0, 0, false},
      {kA, 1, -1, 0, false},
      {kA, 1, 31, 0, false},
      {kA, 1, 0, 0.3, false},
      {kA, 1, 0, -0.01, false},
      {kA, 1, 0, inf, false},
      {kA, 1, 0, std::nan(""), false},
      {kA, 10, 30, 0.25, true},
      {{QStringLiteral("a"), QStringLiteral("b")}, 1, 0, 0, true},
  };
  for (const Case &c : cases) {
    if (c.valid) {
      EXPECT_NO_THROW(TrainingPlan(c.ids, c.repeats, c.rest, c.step)) << c.ids.join(',').toStdString();
    } else {
      try {
        TrainingPlan(c.ids, c.repeats, c.rest, c.step);
        // Reached only when the constructor did not throw. The failure is non-fatal, so the
        // remaining rows still run.
        ADD_FAILURE() << c.repeats << " " << c.rest << " " << c.step;
      } catch (const std::invalid_argument &e) {
        EXPECT_STREQ(e.what(), "Invalid training plan");
      }
    }
  }
}

TEST(TrainingPlan, JsonForm) {
  const TrainingPlan p = TrainingPlan::fromJson(parseJson(std::string_view(R"({"slotIds":["x","y"],"repeats":2,"restSeconds":3,"speedStep":0})")));
  // The integer 0 read for speedStep is written back as 0.0, and the keys keep this order.
  EXPECT_EQ(dumpJson(p.toJson()), R"({"slotIds":["x","y"],"repeats":2,"restSeconds":3,"speedStep":0.0})");
  // Reading is strict: a missing key, a fractional form for an integer (2.0), a non-string id and
  // a bare string for the list each throw.
  for (const char *bad : {R"({"slotIds":["x"],"repeats":2,"restSeconds":3})",
                          R"({"slotIds":["x"],"repeats":2.0,"restSeconds":3,"speedStep":0})",
                          R"({"slotIds":["x",1],"repeats":2,"restSeconds":3,"speedStep":0})",
                          R"({"slotIds":"x","repeats":2,"restSeconds":3,"speedStep":0})"})
    EXPECT_THROW(TrainingPlan::fromJson(parseJson(std::string_view(bad))), JsonReadError) << bad;
}

TEST(TrainingStep, Rules) {
  EXPECT_NO_THROW(TrainingStep(QStringLiteral("s"), 0, 1, 0.5));
  // Naming std::tuple on the first element fixes the type the other braced rows convert to. The
  // rows cover an empty range, a reversed one, a negative start, and zero and infinite speed.
  for (auto [a, b, speed] : {std::tuple{5, 5, 1.0}, {6, 5, 1.0}, {-1, 5, 1.0}, {0, 5, 0.0},
                             {0, 5, std::numeric_limits<double>::infinity()}})
    EXPECT_THROW(TrainingStep(QStringLiteral("s"), a, b, speed), std::invalid_argument);
}

TEST(TrainingQueue, AdvancesThroughEveryPassThenStops) {
  const QList<TrainingStep> steps = {TrainingStep(QStringLiteral("1"), 0, 10, 1.0),
                                     TrainingStep(QStringLiteral("2"), 10, 20, 1.0)};
  // One id against two steps: the queue needs a step for each id.
  EXPECT_THROW(TrainingQueue(plan(kA, 2), steps), std::invalid_argument);
  TrainingQueue q(plan({QStringLiteral("a"), QStringLiteral("b")}, 2), steps);
  // The starting position counts as the first pass, so it is recorded before any advance. Two
  // steps of two repeats give four positions, reached by three successful advances.
  std::vector<std::pair<int, int>> seen = {{q.stepIndex(), q.repeatIndex()}};
  while (q.advance()) seen.emplace_back(q.stepIndex(), q.repeatIndex());
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  // Advancing past the end keeps returning false and leaves the queue on its last pass.
  EXPECT_FALSE(q.advance());
  EXPECT_EQ(q.stepIndex(), 1);
  EXPECT_EQ(q.repeatIndex(), 1);
}

TEST(TrainingQueue, SpeedRisesTowardsNormalAndStopsThere) {
  TrainingQueue slow(plan(kA, 6, 0.1), {TrainingStep(QStringLiteral("s"), 0, 10, 0.7)});
  std::vector<double> speeds = {slow.speed()};
  while (slow.advance()) speeds.push_back(slow.speed());
  // The sums as doubles: 0.7 + 3 x 0.1 reaches 1.0 exactly in floating point.
  EXPECT_EQ(speeds, (std::vector<double>{0.7, 0.7 + 0.1, 0.7 + 2 * 0.1, 1.0, 1.0, 1.0}));
  // 0.7 + 0.1 is not the same double as 0.8, so the exact comparison above uses sums and the
  // decimal values need a tolerance.
  EXPECT_NEAR(speeds[1], 0.8, 1e-12);
  EXPECT_NEAR(speeds[2], 0.9, 1e-12);

  TrainingQueue near(plan(kA, 2, 0.05), {TrainingStep(QStringLiteral("s"), 0, 10, 0.98)});
  EXPECT_EQ(near.speed(), 0.98);
  ASSERT_TRUE(near.advance());
  EXPECT_EQ(near.speed(), 1.0) << "one step past normal speed stops at it";

  // A step already faster than normal is neither raised further nor pulled down to 1.0.
  TrainingQueue fast(plan(kA, 3, 0.05), {TrainingStep(QStringLiteral("s"), 0, 10, 1.25)});
  do EXPECT_EQ(fast.speed(), 1.25);
  while (fast.advance());
}

TEST(ProgressMarks, CycleAndLookUp) {
  const DancePack base = DancePack::fromJson(parseJson(std::string_view(
      R"({"id":"p","createdAt":"2020-01-01T00:00:00","progressMarks":[{"slotId":"s","speed":0.75,"level":1}]})")));
  // Speeds match within a small tolerance: 0.0005 away finds the mark, 0.002 away does not.
  EXPECT_EQ(base.progressLevel(QStringLiteral("s"), 0.7505), 1);
  EXPECT_EQ(base.progressLevel(QStringLiteral("s"), 0.752), 0);
  EXPECT_EQ(base.progressLevel(QStringLiteral("t"), 0.75), 0);

  const DancePack near = base.cycleProgress(QStringLiteral("s"), 0.7505);
  ASSERT_EQ(near.progressMarks().size(), 1);
  // The matched mark keeps its stored 0.75 rather than taking 0.7505, so repeated near matches
  // cannot drift.
  EXPECT_EQ(near.progressMarks()[0], ProgressCell(QStringLiteral("s"), 0.75, 2));
  ASSERT_TRUE(near.updatedAt().has_value());
  EXPECT_GT(*near.updatedAt(), base.createdAt());
  EXPECT_EQ(base.progressMarks()[0].level(), 1);  // the original is untouched

  const DancePack apart = base.cycleProgress(QStringLiteral("s"), 0.752);
  ASSERT_EQ(apart.progressMarks().size(), 2);
  EXPECT_EQ(apart.progressMarks()[1], ProgressCell(QStringLiteral("s"), 0.752, 1));

  DancePack cycled = base;
  // Levels run from none to 1, to 2, and back to none. The third cycle removes the mark instead of
  // storing level 0, which leaves the list equal to the base's.
  for (int i = 0; i < 3; ++i) cycled = cycled.cycleProgress(QStringLiteral("n"), 1.0);
  EXPECT_EQ(cycled.progressMarks(), base.progressMarks());
  EXPECT_EQ(near.cycleProgress(QStringLiteral("s"), 0.75).progressMarks().size(), 0);
}
