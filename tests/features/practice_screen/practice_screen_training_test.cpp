// Training runs on the practice screen: start, passes, rests, every stop and the marks.
#include <gtest/gtest.h>

#include "features/practice_screen/training/training_queue.h"
#include "practice_screen_fixture.h"
#include "practice_sheets_fixture.h"

using namespace std::chrono_literals;
using fixtures::PracticeRig;
using fixtures::QueueSheets;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

struct TrainingRig {
  PracticeRig rig;
  QueueSheets sheets;
  DancePack pack;
  PracticeScreenState *state = nullptr;

  // By default sections 一 1000..3000 at 0.5, 二 4000..6000 without a speed. The session
  // loops 10000..12000 before any run.
  explicit TrainingRig(QList<PracticeSlot> sections = {PracticeSlot("s1", "一", 1000, 3000, 0.5),
                                                       PracticeSlot("s2", "二", 4000, 6000)})
      : pack(rig.store(rig.import(), {.practiceSlots = sections})) {
    rig.sheets = &sheets;
    state = &rig.open(pack);
    state->viewModel()->markStart(10000);
    state->viewModel()->markEnd(12000);
    rig.tick(10000, false);
  }

  void start(TrainingPlan plan) {
    sheets.plans = {plan};
    runTask(state->configureTraining());
  }
  // The reference reaches `position` while playing; an advance it starts runs until it
  // plays the next pass, waits for a rest or ends the run (its progress save writes on a
  // worker).
  void reach(std::int64_t position) {
    rig.tick(position, true);
    settleAdvance();
  }
  void settleAdvance() {
    ASSERT_TRUE(waitUntil([&] {
      return !state->trainingQueue() || !state->trainingResting();
    }));
    ASSERT_TRUE(waitUntil([&] { return !state->transportBusy(); }));
  }
};

TEST(PracticeScreenTraining, WithoutAUsableSectionNoPanelOpens) {
  PracticeRig rig;
  QueueSheets sheets;
  rig.sheets = &sheets;
  const DancePack imported = rig.import();
  const DancePack pack = rig.store(imported, {.practiceSlots = QList<PracticeSlot>{PracticeSlot("s", "a", 1000, std::nullopt),
                                                                                   PracticeSlot("t", "b", 1000, 60001)}});
  PracticeScreenState &state = rig.open(pack);
  runTask(state.configureTraining());
  EXPECT_EQ(state.flashText(), "先保存带起止点的练习段，再开始串练");
  EXPECT_TRUE(sheets.asked.isEmpty());
}

TEST(PracticeScreenTraining, ARunPlaysEveryPassThenGivesTheLoopBack) {
  TrainingRig t;
  t.start(TrainingPlan({"s2", "s1"}, 2, 0, 0.05));
  ASSERT_EQ(t.sheets.planRequests.size(), 1u);
  EXPECT_EQ(t.rig.stored(t.pack.id()).trainingPlan(), TrainingPlan({"s2", "s1"}, 2, 0, 0.05));
  ASSERT_NE(t.state->trainingQueue(), nullptr);

  QStringList labels;
  std::vector<double> speeds;
  std::vector<std::int64_t> starts;
  for (int pass = 0; pass < 4; ++pass) {
    labels << t.state->trainingLabel();
    speeds.push_back(t.state->referenceSpeed());
    starts.push_back(t.state->positionMs());
    EXPECT_TRUE(t.state->playing());
    // The player never loops inside the session's range during the run.
    EXPECT_EQ(t.state->primary()->loopRange(), std::nullopt);
    const std::int64_t b = t.state->trainingQueue()->currentStep().bMs();
    t.reach(b - 1);
    EXPECT_FALSE(t.state->trainingResting());
    t.reach(b);
  }
  EXPECT_EQ(labels, (QStringList{"结束串练 · 二 · 第 1/2 遍", "结束串练 · 二 · 第 2/2 遍", "结束串练 · 一 · 第 1/2 遍",
                                 "结束串练 · 一 · 第 2/2 遍"}));
  EXPECT_EQ(starts, (std::vector<std::int64_t>{4000, 4000, 1000, 1000}));
  // 二 has no speed: the reference's 1.0; 一 rises from 0.5.
  EXPECT_EQ(speeds, (std::vector<double>{1.0, 1.0, 0.5, 0.55}));
  EXPECT_EQ(t.state->trainingQueue(), nullptr);
  EXPECT_EQ(t.state->trainingLabel(), "串段练习");
  EXPECT_EQ(t.state->session().loopMode(), PracticeLoopMode::ab);
  EXPECT_EQ(t.state->session().startMs(), 10000);
  EXPECT_EQ(t.state->session().endMs(), 12000);
  EXPECT_FALSE(t.state->playing());
  // The passes' speeds were the run's: the speed from before it is back; the sections
  // keep their own.
  EXPECT_EQ(t.state->referenceSpeed(), 1.0);
  runTask(t.state->persistProgress(true));
  const QList<PracticeSlot> stored = t.rig.stored(t.pack.id()).practiceSlots();
  EXPECT_EQ(stored[0].speed(), 0.5);
  EXPECT_EQ(stored[1].speed(), std::nullopt);
}

TEST(PracticeScreenTraining, PausingWaitsAndTheEndOfTheMediaEndsAPass) {
  TrainingRig t({PracticeSlot("end", "尾", 58000, 60000)});
  t.start(TrainingPlan({"end"}, 2, 0, 0));
  ASSERT_NE(t.state->trainingQueue(), nullptr);
  t.reach(59000);
  // Paused by hand: not the end of a pass, wherever it stands.
  runTask(t.state->togglePlay());
  t.rig.tick(60000, false);
  ASSERT_NE(t.state->trainingQueue(), nullptr);
  EXPECT_EQ(t.state->trainingQueue()->repeatIndex(), 0);
  EXPECT_FALSE(t.state->trainingResting());
  runTask(t.state->togglePlay());
  t.rig.tick(59500, true);
  // The player stops at the end by itself.
  t.rig.tick(60000, false);
  t.settleAdvance();
  ASSERT_NE(t.state->trainingQueue(), nullptr);
  EXPECT_EQ(t.state->trainingQueue()->repeatIndex(), 1);
  EXPECT_TRUE(t.state->playing());
}

TEST(PracticeScreenTraining, ARestShowsAndThePlayButtonThenEndsTheRun) {
  TrainingRig t;
  t.start(TrainingPlan({"s1"}, 3, 5, 0));
  t.rig.tick(3000, true);
  ASSERT_TRUE(waitUntil([&] { return t.state->trainingQueue()->repeatIndex() == 1; }));
  EXPECT_EQ(t.state->trainingLabel(), "结束串练 · 一 · 第 2/3 遍 · 休息中");
  EXPECT_FALSE(t.state->playing());
  t.rig.timers->advance(4900ms);
  EXPECT_TRUE(t.state->trainingResting());
  t.rig.timers->advance(100ms);
  t.settleAdvance();
  EXPECT_FALSE(t.state->trainingResting());
  EXPECT_TRUE(t.state->playing());
  EXPECT_EQ(t.state->positionMs(), 1000);

  t.rig.tick(3000, true);
  ASSERT_TRUE(waitUntil([&] { return t.state->trainingQueue()->repeatIndex() == 2; }));
  ASSERT_TRUE(t.state->trainingResting());
  runTask(t.state->togglePlay());
  EXPECT_EQ(t.state->trainingQueue(), nullptr);
  // A rest that was under way plays nothing when it ends.
  t.rig.timers->advance(5s);
  EXPECT_FALSE(t.state->playing());
}

TEST(PracticeScreenTraining, EveryStopEndsTheRunAndRestoresTheLoop) {
  // What the practice state holds after the stop, during a pass (at 1000) and in the rest
  // after it (at 3000): the loop and speed of before the run (ab 10000..12000 at 1.0; the
  // run plays 一 1000..3000 at 0.5), unless the stop itself changes them.
  struct Case {
    const char *name;
    std::function<void(TrainingRig &)> stop;
    PracticeLoopMode loop = PracticeLoopMode::ab;
    std::optional<std::int64_t> a = 10000;  // kAtPosition: where the reference stands
    std::optional<std::int64_t> b = 12000;
    double speed = 1.0;
  };
  constexpr std::int64_t kAtPosition = -1;
  const std::vector<Case> cases{
      {"the chip", [](TrainingRig &t) { runTask(t.state->configureTraining()); }},
      {"a speed by hand", [](TrainingRig &t) { runTask(t.state->setSpeed(0.75)); }, PracticeLoopMode::ab, 10000,
       12000, 0.75},
      // A is marked on the loop given back, at the pass's position.
      {"mark A", [](TrainingRig &t) { runTask(t.state->markA()); }, PracticeLoopMode::ab, kAtPosition},
      // B before the loop's A is refused.
      {"mark B", [](TrainingRig &t) { runTask(t.state->markB()); }},
      {"the loop-range dialog", [](TrainingRig &t) { runTask(t.state->editLoopRange()); }},
      {"a mode", [](TrainingRig &t) { runTask(t.state->setMode(PracticeMode::follow)); }},
      {"a section jump", [](TrainingRig &t) { runTask(t.state->jumpSlot(*t.state->slotById(QString("s2")))); },
       PracticeLoopMode::ab, 4000, 6000},
      {"the annotations", [](TrainingRig &t) { runTask(t.state->openAnnotations()); }},
      {"the window going away", [](TrainingRig &t) { t.state->applicationInactive(); }},
      {"a section deleted", [](TrainingRig &t) {
         t.rig.prompts.deletes = {true};
         runTask(t.state->deleteSlot(*t.state->slotById(QString("s2"))));
       }},
      {"an angle switch", [](TrainingRig &t) { runTask(t.state->switchAngle(std::nullopt)); }},
      {"the record button", [](TrainingRig &t) { runTask(t.state->toggleFollowRecord()); }},
      {"leaving the page", [](TrainingRig &t) { runTask(t.state->leave()); }},
  };
  for (const bool resting : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (resting ? ", resting" : ", in a pass"));
      TrainingRig t;
      t.start(TrainingPlan({"s1"}, 2, 5, 0));
      ASSERT_NE(t.state->trainingQueue(), nullptr);
      ASSERT_EQ(t.state->referenceSpeed(), 0.5);
      if (resting) {
        t.rig.tick(3000, true);
        ASSERT_TRUE(waitUntil([&] { return t.state->trainingQueue()->repeatIndex() == 1; }));
        ASSERT_TRUE(t.state->trainingResting());
      }
      const std::int64_t position = t.state->positionMs();
      c.stop(t);
      fixtures::ManualTimers::settle();
      // A rest that was under way plays nothing when it ends.
      t.rig.timers->advance(5s);
      EXPECT_EQ(t.state->trainingQueue(), nullptr);
      EXPECT_FALSE(t.state->trainingResting());
      EXPECT_EQ(t.state->trainingLabel(), "串段练习");
      EXPECT_FALSE(t.state->playing());
      EXPECT_EQ(t.state->session().loopMode(), c.loop);
      EXPECT_EQ(t.state->session().startMs(), c.a == kAtPosition ? std::optional(position) : c.a);
      EXPECT_EQ(t.state->session().endMs(), c.b);
      EXPECT_DOUBLE_EQ(t.state->referenceSpeed(), c.speed);
      // The player loops the range given back.
      EXPECT_EQ(t.state->primary()->loopRange(), t.state->activeLoopRange());
    }
  }
}

TEST(PracticeScreenTraining, AfterARunTheDancersOwnSpeedsAreStoredAndShownAgainOnReopening) {
  struct Case {
    const char *name;
    bool setInSecond;  // jump into 二 and set 0.8 there by hand before the run
    bool cancelled;
  };
  const std::vector<Case> cases{
      {"untouched, the run ends", false, false},
      {"untouched, the run is stopped", false, true},
      {"set by hand in another section, the run ends", true, false},
      {"set by hand in another section, the run is stopped", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TrainingRig t;
    const double own = c.setInSecond ? 0.8 : 1.0;
    const std::optional<double> second = c.setInSecond ? std::optional(0.8) : std::nullopt;
    const QString current = c.setInSecond ? "s2" : "s1";
    // Leaving 一 stores the session's loop in it.
    const std::int64_t passEnd = c.setInSecond ? 12000 : 3000;
    if (c.setInSecond) {
      runTask(t.state->jumpSlot(*t.state->slotById(QString("s2"))));
      runTask(t.state->setSpeed(0.8));
    }
    // 一 at 0.5 with the speed step: 0.5, 0.55, 0.6.
    t.start(TrainingPlan({"s1"}, 3, 0, 0.05));
    ASSERT_NE(t.state->trainingQueue(), nullptr);
    t.reach(passEnd);
    t.reach(passEnd);
    ASSERT_DOUBLE_EQ(t.state->referenceSpeed(), 0.6);
    // A save during the run stores the dancer's speeds, not the pass's.
    runTask(t.state->persistProgress(true));
    EXPECT_DOUBLE_EQ(t.rig.stored(t.pack.id()).lastSpeed(), own);
    EXPECT_EQ(t.rig.stored(t.pack.id()).practiceSlots()[0].speed(), 0.5);
    EXPECT_EQ(t.rig.stored(t.pack.id()).practiceSlots()[1].speed(), second);
    if (c.cancelled) {
      runTask(t.state->configureTraining());
    } else {
      t.reach(passEnd);
    }
    ASSERT_EQ(t.state->trainingQueue(), nullptr);
    EXPECT_DOUBLE_EQ(t.state->referenceSpeed(), own);
    runTask(t.state->leave());

    const DancePack left = t.rig.onDisk(t.pack.id());
    EXPECT_DOUBLE_EQ(left.lastSpeed(), own);
    PracticeScreenState &reopened = t.rig.open(left, true);
    ASSERT_TRUE(reopened.ready());
    EXPECT_EQ(reopened.session().slotId(), current);
    EXPECT_DOUBLE_EQ(reopened.referenceSpeed(), own);
    runTask(reopened.persistProgress(true));
    const DancePack again = t.rig.onDisk(t.pack.id());
    EXPECT_EQ(again.practiceSlots()[0].speed(), 0.5);
    EXPECT_EQ(again.practiceSlots()[1].speed(), second);
  }
}

TEST(PracticeScreenTraining, AFailedPlanStoreStartsNothingAndShowsTheStoredPack) {
  TrainingRig t;
  t.rig.changeIndexBehindTheRepository();
  t.start(TrainingPlan({"s1"}, 2, 0, 0));
  EXPECT_EQ(t.state->trainingQueue(), nullptr);
  ASSERT_FALSE(t.sheets.snackbars.empty());
  EXPECT_TRUE(t.sheets.lastSnackbar().startsWith("串练计划未能保存："));
  EXPECT_EQ(t.state->pack(), t.rig.stored(t.pack.id()));
  EXPECT_EQ(t.state->pack()->trainingPlan(), std::nullopt);
}

TEST(PracticeScreenTraining, ProgressMarksCycleAndAreStored) {
  TrainingRig t;
  std::vector<std::int64_t> levels;
  t.sheets.whileMatrixOpen = [&](DancePack pack, PracticeSheets::CycleMark cycle) -> QCoro::Task<void> {
    for (int i = 0; i < 3; ++i) {
      auto cycling = cycle(QStringLiteral("__pack__"), 0.75);
      pack = co_await cycling;
      levels.push_back(pack.progressLevel(QStringLiteral("__pack__"), 0.75));
      levels.push_back(t.rig.stored(pack.id()).progressLevel(QStringLiteral("__pack__"), 0.75));
    }
  };
  runTask(t.state->openProgressMatrix());
  EXPECT_EQ(levels, (std::vector<std::int64_t>{1, 1, 2, 2, 0, 0}));
  EXPECT_TRUE(t.rig.stored(t.pack.id()).progressMarks().isEmpty());

  t.rig.changeIndexBehindTheRepository();
  const DancePack shown = runTask(t.state->cycleProgressMark(QStringLiteral("s1"), 1.0));
  EXPECT_EQ(shown.progressLevel(QStringLiteral("s1"), 1.0), 0);
  EXPECT_EQ(t.state->pack()->toJson().dump(), t.rig.stored(t.pack.id()).toJson().dump());
  EXPECT_TRUE(t.sheets.lastSnackbar().startsWith("练过标记未能保存："));
}

}  // namespace
