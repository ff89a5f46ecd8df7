// The decisions of a training run: usable sections, steps, the chip, the end of a pass
// and the plan panel's choices.
#include <gtest/gtest.h>

#include "features/practice_screen/training/training_run.h"

namespace {

// Against a length of 60000, s3 ends 1 ms too late, s4 has zero length and s5 lacks a start. s6
// ends exactly on the limit and stays usable. s2 leaves its speed out, which the step test relies
// on.
const QList<PracticeSlot> kSlots{
    PracticeSlot("s1", "一", 1000, 3000, 0.5), PracticeSlot("s2", "二", 3000, 5000),
    PracticeSlot("s3", "三", 5000, 60001, 0.8), PracticeSlot("s4", "四", 4000, 4000),
    PracticeSlot("s5", "五", std::nullopt, 2000), PracticeSlot("s6", "六", 0, 60000, 1.2),
};

QStringList ids(const QList<PracticeSlot> &items) {
  QStringList list;
  for (const PracticeSlot &s : items) list << s.id();
  return list;
}

TEST(TrainingRun, UsableSectionsAndSteps) {
  const QList<PracticeSlot> usable = usableTrainingSlots(kSlots, 60000);
  EXPECT_EQ(ids(usable), (QStringList{"s1", "s2", "s6"}));
  // The end may equal the duration but not pass it: 2000 against 1999 is refused.
  EXPECT_TRUE(usableTrainingSlots({PracticeSlot("x", "x", 0, 2000)}, 1999).isEmpty());

  // The plan's order decides the steps, not the sections' order. s3 is named but not usable, so it
  // is skipped without an error, and s2 has no speed of its own, so it takes the 0.75 passed in.
  const TrainingPlan plan({"s6", "s3", "s2", "s1"}, 2, 0, 0);
  const QList<TrainingStep> steps = trainingSteps(plan, usable, 0.75);
  EXPECT_EQ(steps, (QList<TrainingStep>{TrainingStep("六", 0, 60000, 1.2), TrainingStep("二", 3000, 5000, 0.75),
                                        TrainingStep("一", 1000, 3000, 0.5)}));

  // Stored speeds no player takes (an older build's, a hand edit's) play at normal speed.
  const QList<PracticeSlot> refused{PracticeSlot("a", "甲", 0, 1000, 0.1), PracticeSlot("b", "乙", 0, 1000, 0.0),
                                    PracticeSlot("c", "丙", 0, 1000, 1e308), PracticeSlot("d", "丁", 0, 1000, 0.2)};
  // The 0.75 fallback does not apply here, because these sections do store a speed. 0.2 is
  // accepted as it stands.
  EXPECT_EQ(trainingSteps(TrainingPlan({"a", "b", "c", "d"}, 1, 0, 0), refused, 0.75),
            (QList<TrainingStep>{TrainingStep("甲", 0, 1000, 1.0), TrainingStep("乙", 0, 1000, 1.0),
                                 TrainingStep("丙", 0, 1000, 1.0), TrainingStep("丁", 0, 1000, 0.2)}));
}

TEST(TrainingRun, ChipLabel) {
  EXPECT_EQ(trainingChipLabel(nullptr, false), "串段练习");
  TrainingQueue queue(TrainingPlan({"s1"}, 3, 5, 0), {TrainingStep("副歌", 0, 10, 1.0)});
  // One advance moves the zero-based repeat index to 1, which the label shows as pass 2 of 3.
  queue.advance();
  EXPECT_EQ(trainingChipLabel(&queue, false), "结束串练 · 副歌 · 第 2/3 遍");
  EXPECT_EQ(trainingChipLabel(&queue, true), "结束串练 · 副歌 · 第 2/3 遍 · 休息中");
}

// Going by the cases, the view holds: was playing, is playing, in a transition, position,
// duration. While playing, reaching B ends the pass. Once stopped, it ends only if playback had
// been running, the position is at a non-zero duration and no transition is under way. That second
// route matters for a section ending with the video, where the player may stop before a playing
// tick sees B.
TEST(TrainingRun, EndOfAPass) {
  struct Case {
    const char *name;
    TrainingTickView view;
    std::int64_t b;
    bool ended;
  };
  const std::vector<Case> cases{
      {"playing before B", {true, true, false, 2999, 60000}, 3000, false},
      {"playing at B", {true, true, false, 3000, 60000}, 3000, true},
      {"paused by hand past B", {false, false, false, 3500, 60000}, 3000, false},
      {"paused at B, not the end", {true, false, false, 3000, 60000}, 3000, false},
      {"stopped at the end", {true, false, false, 60000, 60000}, 60000, true},
      {"stopped at the end during a transition", {true, false, true, 60000, 60000}, 60000, false},
      {"at the end without having played", {false, false, false, 60000, 60000}, 60000, false},
      {"no duration yet", {true, false, false, 0, 0}, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(passEnded(c.view, c.b), c.ended);
  }
}

TEST(TrainingRun, PlanChoices) {
  const QList<PracticeSlot> sections{PracticeSlot("s1", "一", 0, 1), PracticeSlot("s2", "二", 0, 1),
                                  PracticeSlot("s3", "三", 0, 1)};
  // Without a stored plan every section starts ticked.
  TrainingPlanChoices fresh = TrainingPlanChoices::initial(sections, std::nullopt);
  EXPECT_EQ(fresh.selected, (std::set<QString>{"s1", "s2", "s3"}));
  EXPECT_EQ(fresh.repeats, 2);
  EXPECT_EQ(fresh.restSeconds, 0);
  EXPECT_FALSE(fresh.increase);

  // Ticked 3 then 1: the plan keeps the sections' order.
  fresh.selected = {"s3", "s1"};
  // The increase flag becomes a speed step of 0.05 in the plan; unticked it would be 0.
  fresh.increase = true;
  EXPECT_EQ(fresh.plan(sections), TrainingPlan({"s1", "s3"}, 2, 0, 0.05));

  // The only stored id matches no section, so the selection ends up empty and plan() returns
  // nothing, as a TrainingPlan without ids would throw. Repeats and the increase flag still carry
  // over.
  const TrainingPlanChoices stored = TrainingPlanChoices::initial(sections, TrainingPlan({"gone"}, 4, 7, 0.05));
  EXPECT_FALSE(stored.plan(sections)) << "nothing of the stored plan is usable";
  EXPECT_EQ(stored.repeats, 4);
  EXPECT_TRUE(stored.increase);
  // A stored rest outside the usual choices is inserted in ascending order; one already among
  // them, such as 5, is not listed twice.
  EXPECT_EQ(trainingRestChoices(7), (QList<int>{0, 3, 5, 7, 10, 30}));
  EXPECT_EQ(trainingRestChoices(5), (QList<int>{0, 3, 5, 10, 30}));
}

}  // namespace
