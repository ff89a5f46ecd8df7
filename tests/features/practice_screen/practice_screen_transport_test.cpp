// Transport, the tick with the jump back to A, and the progress save.
#include <gtest/gtest.h>

#include "practice_screen_fixture.h"

using namespace std::chrono_literals;
using fixtures::LoopOutcome;
using fixtures::ManualTimers;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Drives a PracticeScreenState over a scripted player, hand-moved timers and a log of player
// calls, and checks the transport, the loop's return to A, the status line and the saves. A tick
// places the reference at a position and reports it as playing or paused; the state reacts through
// coroutines, so the tests settle or wait before they read the outcome. Many clear the log after
// their setup, so that a "seek", "pause" or "play" found in it comes from the step under test.
// Time passes for the state's timers when a test advances them, which makes limits such as 2999 ms
// against 3000 ms exact.
void markRange(PracticeScreenState &state, std::int64_t a, std::int64_t b) {
  state.viewModel()->markStart(a);
  state.viewModel()->markEnd(b);
}

// The loop is armed by a playing tick, and a pause disarms it unless it falls within 500 ms of the
// end. With the end at 4000, a pause at 3400 is 600 ms short and disarms, so the later paused tick
// at 4000 does not return; a pause at 3600 is 400 ms short and stays armed. That tolerance is how
// a player stopping by itself at the end is told from a pause by hand.
TEST(PracticeScreenTick, JumpsBackToAOnlyWhenPlayingOrArmedAtTheEnd) {
  struct Case {
    const char *name;
    // Set to fail in the whole table: with no gapless loop to take over, a return has to show in
    // the log as a seek to A.
    LoopOutcome loop;
    bool range;
    std::vector<std::pair<std::int64_t, bool>> ticks;  // position, playing
    bool returns;
    bool armedAfter;
  };
  // A 4 s video with the loop 1000..4000: B is the very end.
  const std::vector<Case> cases{
      {"playing at B", LoopOutcome::fail, true, {{4000, true}}, true, true},
      {"playing before B", LoopOutcome::fail, true, {{3000, true}}, false, true},
      {"paused at the end while armed", LoopOutcome::fail, true, {{3900, true}, {4000, false}}, true, true},
      {"paused more than 500 ms before the end, then at the end",
       LoopOutcome::fail,
       true,
       {{3000, true}, {3400, false}, {4000, false}},
       false,
       false},
      {"paused within 500 ms of the end stays armed",
       LoopOutcome::fail,
       true,
       {{3000, true}, {3600, false}},
       false,
       true},
      {"no range", LoopOutcome::fail, false, {{3000, true}, {4000, true}}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    rig.duration = 4000ms;
    rig.loopOutcome = c.loop;
    PracticeScreenState &state = rig.open(rig.import());
    if (c.range) {
      markRange(state, 1000, 4000);
    } else {
      // A alone makes no range, so neither reaching the end nor playing past A may arm the loop or
      // seek.
      state.viewModel()->markStart(1000);
    }
    rig.log->clear();
    for (const auto &[position, playing] : c.ticks) rig.tick(position, playing);
    // Read before the wait, so this is the state the last tick left behind and not the one after a
    // return has moved the reference to A.
    EXPECT_EQ(state.loopArmedAtEnd(), c.armedAfter);
    ASSERT_TRUE(waitUntil([&] { return !state.loopReturning(); }));
    EXPECT_EQ(rig.log->contains("seek 1000"), c.returns) << rig.log->join(", ").toStdString();
  }
}

// The held loop keeps the first return unfinished for as long as the test needs. A second playing
// tick at B must not start another return, and the paused tick at 1000, which by its position
// alone would disarm the loop, must be taken as part of the return under way.
TEST(PracticeScreenTick, OneReturnAtATimeAndAPausedTickDuringItKeepsTheLoopArmed) {
  PracticeRig rig;
  rig.duration = 4000ms;
  rig.loopOutcome = LoopOutcome::hold;
  PracticeScreenState &state = rig.open(rig.import());
  markRange(state, 1000, 3000);
  rig.log->clear();
  rig.tick(3000, true);
  // The return waits in the restart, where the loop is being prepared.
  ASSERT_TRUE(waitUntil([&] { return state.primary()->preparingLoop() != nullptr; }));
  EXPECT_TRUE(state.loopReturning());
  rig.tick(3000, true);
  rig.tick(1000, false);
  EXPECT_TRUE(state.loopArmedAtEnd());
  EXPECT_EQ(rig.log->count("seek 1000"), 1) << rig.log->join(", ").toStdString();
  // Opening the gate lets the waiting restart finish. Playback must go on afterwards, although the
  // last tick reported the player as paused.
  rig.loops.back()->gate.complete();
  ASSERT_TRUE(waitUntil([&] { return !state.loopReturning(); }));
  EXPECT_TRUE(state.playing());
}

// Play pressed while the range is still being cut sounds at once on the player; at B the
// tick lets the loop, ready by then, take over instead of seeking back.
TEST(PracticeScreenTick, APressBeforeTheCutEndsPlaysAtOnceAndTheLoopTakesOverAtB) {
  PracticeRig rig;
  rig.loopOutcome = LoopOutcome::hold;
  // This decides which way the press goes. Without a kept clip the start does not wait for the
  // loop: the player sounds and the loop stands by as the waiting one. Where this is left at its
  // default, as in the cancelled start further down, the same held loop makes the press wait in
  // preparation.
  rig.clipKept = false;
  PracticeScreenState &state = rig.open(rig.import());
  markRange(state, 1000, 3000);
  rig.tick(1000);  // hands the range to the adapter
  runTask(state.togglePlay());
  EXPECT_TRUE(state.playing());
  EXPECT_TRUE(rig.player().isPlaying());
  EXPECT_EQ(state.primary()->preparingLoop(), nullptr);
  ASSERT_NE(state.primary()->waitingLoop(), nullptr);
  rig.tick(2000, true);
  rig.loops.back()->gate.complete(true);
  ASSERT_TRUE(state.primary()->waitingLoopReady());

  // B first read by a tick that another notice runs (a speed change), before the player's
  // own change comes.
  rig.log->clear();
  rig.player().position_ = 3000ms;
  runTask(state.primary()->setSpeed(1.0));
  EXPECT_EQ(state.primary()->activeLoop(), rig.loops.back().get());
  EXPECT_FALSE(state.loopReturning());
  EXPECT_TRUE(state.playing());
  // The reference is back at A although no seek to 1000 was logged: the position now follows the
  // loop that took over.
  EXPECT_EQ(state.positionMs(), 1000);
  EXPECT_FALSE(rig.log->contains("seek 1000")) << rig.log->join(", ").toStdString();
}

TEST(PracticeScreenTick, AGaplessLoopReturnsByItselfAndTheTickLeavesItAlone) {
  PracticeRig rig;
  rig.loopOutcome = LoopOutcome::ready;
  PracticeScreenState &state = rig.open(rig.import());
  markRange(state, 1000, 3000);
  rig.tick(1500);  // hands the range to the adapter
  runTask(state.togglePlay());
  ASSERT_NE(state.primary()->activeLoop(), nullptr);
  rig.log->clear();
  // While a gapless loop is active, it is the loop's position that stands at B, so the notice
  // below runs a tick that sees 3000. Settling then gives a wrongly started return the chance to
  // log its pause before the log is checked.
  rig.loops.back()->position_ = 3000;
  emit rig.player().changed();
  fixtures::ManualTimers::settle();
  EXPECT_FALSE(state.loopReturning());
  EXPECT_FALSE(rig.log->contains("pause")) << rig.log->join(", ").toStdString();
}

// The clip of a range is cut as soon as the range is set, while paused, not when playback
// first reaches B; a new range drops the cut of the old one.
TEST(PracticeScreenLoopWarmUp, SettingARangeWhilePausedStartsItsCutAndChangingItCancelsTheFirst) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  ASSERT_FALSE(state.playing());
  ASSERT_TRUE(rig.warmUps.empty());

  // No tick is sent in this test: the change of the range has to start the cut by itself once the
  // event queue has settled.
  markRange(state, 1000, 3000);
  ManualTimers::settle();
  ASSERT_EQ(rig.warmUps.size(), 1u);
  EXPECT_EQ(rig.warmUps[0]->range, (LoopRange{1000, 3000}));
  EXPECT_EQ(rig.warmUps[0]->source, *state.primaryPath());
  EXPECT_FALSE(rig.warmUps[0]->cancelled);
  EXPECT_FALSE(state.playing());

  // Moving B alone already makes a different range, so the cut of 1000..3000 is of no more use and
  // a second one starts for 1000..5000.
  state.viewModel()->markEnd(5000);
  ManualTimers::settle();
  ASSERT_EQ(rig.warmUps.size(), 2u);
  EXPECT_TRUE(rig.warmUps[0]->cancelled);
  EXPECT_EQ(rig.warmUps[1]->range, (LoopRange{1000, 5000}));
  EXPECT_FALSE(rig.warmUps[1]->cancelled);

  // Clearing the range cancels the cut, and nothing starts in its place.
  runTask(state.clearAb());
  ManualTimers::settle();
  EXPECT_TRUE(rig.warmUps[1]->cancelled);
  EXPECT_EQ(rig.warmUps.size(), 2u);
}

// A range that cannot loop gaplessly is said once, not at every return to A.
TEST(PracticeScreenLoopWarmUp, AFailedCutIsSaidOnceAndPlaybackSeeksBackInstead) {
  PracticeRig rig;
  // Long enough to hold the range 1000..92000 used at the end, which is 91 s and so just over the
  // 90 s a clip may last.
  rig.duration = 120s;
  PracticeScreenState &state = rig.open(rig.import());
  markRange(state, 1000, 3000);
  ManualTimers::settle();
  ASSERT_EQ(rig.warmUps.size(), 1u);
  rig.warmUps[0]->fail();
  ManualTimers::settle();
  const QString notice = "这一段暂时无法无缝循环，回到起点时会稍有停顿";
  EXPECT_EQ(state.flashText(), notice);
  EXPECT_EQ(state.primary()->failedLoopRange(), (LoopRange{1000, 3000}));

  // A message stays for 3 s, so this clears the notice. If it shows again after the passes below,
  // a return to A has repeated it.
  rig.timers->advance(10s);
  ASSERT_EQ(state.flashText(), std::nullopt);
  runTask(state.togglePlay());
  ASSERT_TRUE(state.playing());
  EXPECT_EQ(state.primary()->activeLoop(), nullptr);
  // Each pass reaches B, waits for the seek back to finish and then reports 1200, inside the
  // range, so that the next tick at 3000 counts as a new arrival at B.
  for (int pass = 0; pass < 2; ++pass) {
    rig.tick(3000, true);
    ASSERT_TRUE(waitUntil([&] { return !state.loopReturning(); }));
    rig.tick(1200, true);
  }
  EXPECT_EQ(state.flashText(), std::nullopt);

  // A range longer than a clip may be is said at once, with no cut tried.
  rig.timers->advance(10s);
  markRange(state, 1000, 92000);
  rig.tick(1500, false);
  EXPECT_EQ(state.flashText(), "循环段超过 90 秒，回到起点时会稍有停顿");
  EXPECT_EQ(rig.warmUps.size(), 1u);
}

// The first tick starts the one-second timer and the later ones leave it running; if each tick
// restarted it, steady playback would put the save off without end. The ticks come at 0, 10, ...
// 990 ms, and the last advance brings the clock to 1000, when the single save finds the reference
// at 5000 + 990 = 5990.
TEST(PracticeScreenTick, ABurstOfTicksSavesOnceOneSecondAfterTheFirst) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  rig.countWrites();
  for (int t = 0; t < 1000; t += 10) {
    rig.tick(5000 + t, true);
    ASSERT_FALSE(rig.library.packs.hasPendingWrites()) << "saved at " << t << " ms";
    rig.timers->advance(10ms);
  }
  ASSERT_TRUE(waitUntil([&] { return rig.indexWrites == 1; }));
  // The save read the reference where it stood when the timer fired.
  EXPECT_EQ(rig.stored(state.packId()).lastPositionMs(), 5990);
  // Had the ticks set timers of their own, the one at 10 ms would have saved again at 1010 ms,
  // well within this half second.
  rig.timers->advance(500ms);
  EXPECT_EQ(rig.indexWrites, 1);
}

TEST(PracticeScreenTransport, TheCountdownCountsThreeTwoOneAndASecondPressCancelsIt) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel);
    PracticeRig rig;
    PracticeScreenState &state = rig.open(rig.store(rig.import(), {.preparationSeconds = 3}));
    rig.log->clear();
    // The task is kept and not run to its end here: it finishes when the countdown does, and the
    // countdown moves only when the test advances the timers.
    auto pressing = state.togglePlay();
    std::vector<int> shown{state.preparationRemaining()};
    EXPECT_EQ(state.playButton().label, "取消准备（3）");
    if (cancel) {
      rig.timers->advance(1s);
      runTask(state.togglePlay());
      EXPECT_EQ(state.preparationRemaining(), 0);
      // Longer than the whole countdown of 3 s, so a countdown that survived the second press
      // would have started playback by now.
      rig.timers->advance(5s);
      EXPECT_FALSE(rig.log->contains("play"));
      continue;
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_FALSE(rig.log->contains("play"));
      rig.timers->advance(1s);
      shown.push_back(state.preparationRemaining());
    }
    runTask(std::move(pressing));
    EXPECT_EQ(shown, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_TRUE(rig.log->contains("play"));
  }
}

TEST(PracticeScreenTransport, WithoutPreparationPlayStartsAtOnceAndAPressWhilePlayingPauses) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  runTask(state.togglePlay());
  EXPECT_TRUE(state.playing());
  EXPECT_EQ(state.playButton().kind, PlayButtonFace::Kind::pause);
  EXPECT_FALSE(state.transportBusy());
  runTask(state.togglePlay());
  EXPECT_FALSE(state.playing());
  EXPECT_EQ(state.playButton().label, "播放");
}

// The second press frees the transport at once, but the first start is still suspended on the held
// loop. When that loop becomes ready, the older coroutine resumes and must notice the
// cancellation; without that check it would start playback after the user had called it off.
TEST(PracticeScreenTransport, APressDuringATransitionCancelsTheStartAtItsNextCheck) {
  PracticeRig rig;
  rig.loopOutcome = LoopOutcome::hold;
  PracticeScreenState &state = rig.open(rig.import());
  markRange(state, 1000, 3000);
  auto starting = state.togglePlay();
  ASSERT_TRUE(waitUntil([&] { return state.primary()->preparingLoop() != nullptr; }));
  EXPECT_TRUE(state.transportBusy());
  EXPECT_EQ(state.playButton(), (PlayButtonFace{PlayButtonFace::Kind::cancelTransition, "准备中·点取消", false}));
  EXPECT_TRUE(state.showsPlaybackPreparation());
  runTask(state.togglePlay());
  EXPECT_FALSE(state.transportBusy());
  // The loop becomes ready only now: the older start sees it was cancelled.
  rig.loops.back()->gate.complete();
  runTask(std::move(starting));
  EXPECT_FALSE(state.playing());
  EXPECT_FALSE(rig.log->contains("play"));
  EXPECT_EQ(state.playButton().label, "播放");
}

// Switches between solo and follow leave a running player alone, while those that enter or leave
// compare pause it and start it again. The last row guards the resume: a player that was paused
// before the switch must not be started by it.
TEST(PracticeScreenTransport, OnlyASwitchIntoOrOutOfComparePausesAndResumes) {
  struct Case {
    PracticeMode from;
    PracticeMode to;
    bool playing;
    bool pausesAndResumes;
  };
  const std::vector<Case> cases{
      {PracticeMode::solo, PracticeMode::follow, true, false},
      {PracticeMode::follow, PracticeMode::solo, true, false},
      {PracticeMode::solo, PracticeMode::compare, true, true},
      {PracticeMode::compare, PracticeMode::solo, true, true},
      {PracticeMode::compare, PracticeMode::follow, true, true},
      {PracticeMode::solo, PracticeMode::compare, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.from) << " -> " << int(c.to) << " playing " << c.playing);
    PracticeRig rig;
    PracticeScreenState &state = rig.open(rig.import());
    runTask(state.setMode(c.from));
    // The flag is written directly, so the playing state exists without a play call, and the log
    // can then be matched against the mode switch alone.
    rig.player().playing_ = c.playing;
    rig.log->clear();
    runTask(state.setMode(c.to));
    EXPECT_EQ(state.session().mode(), c.to);
    EXPECT_EQ(rig.log->contains("pause"), c.pausesAndResumes) << rig.log->join(", ").toStdString();
    EXPECT_EQ(rig.log->contains("play"), c.pausesAndResumes);
    EXPECT_EQ(state.playing(), c.playing);
    EXPECT_EQ(state.followStatus().has_value(), c.to == PracticeMode::follow);
    EXPECT_FALSE(state.transportBusy());
  }
}

// B is taken from the current position and must be strictly later than A, so 5000 against 5000 is
// refused just like 4000. A refusal leaves A in place and the loop mode at none; the AB loop comes
// on only with an accepted B.
TEST(PracticeScreenTransport, MarkingBNeedsAnAInFrontOfIt) {
  struct Case {
    std::optional<std::int64_t> a;
    std::int64_t at;
    QString flash;
    std::optional<std::int64_t> b;
  };
  const std::vector<Case> cases{
      {std::nullopt, 8000, "请先打 A 点", std::nullopt},
      {5000, 5000, "B 须晚于 A（当前 A 00:05）", std::nullopt},
      {5000, 4000, "B 须晚于 A（当前 A 00:05）", std::nullopt},
      {5000, 8000, "循环 00:05 – 00:08 · 可拖「循环内」条", 8000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.flash.toStdString());
    PracticeRig rig;
    PracticeScreenState &state = rig.open(rig.import());
    if (c.a) state.viewModel()->markStart(*c.a);
    rig.tick(c.at);
    runTask(state.markB());
    EXPECT_EQ(state.flashText(), c.flash);
    EXPECT_EQ(state.session().startMs(), c.a);
    EXPECT_EQ(state.session().endMs(), c.b);
    EXPECT_EQ(state.session().loopMode(), c.b ? PracticeLoopMode::ab : PracticeLoopMode::none);
  }
}

TEST(PracticeScreenTransport, TheLoopRangeDialogOpensWithAProposalAndAppliesOrClears) {
  struct Case {
    std::optional<std::int64_t> a, b;
    std::int64_t position;
    LoopRangeRequest proposal;
  };
  // A proposal reads duration, A, B, position. A missing A is the position, held 1 ms before the
  // end so that B can still follow it: at 60000 it becomes 59999. A missing B is A + 5000, capped
  // at the duration: 10000 gives 15000, but 58000 gives 60000 and not 63000. Marks that are both
  // set pass through unchanged.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, 10000, {60000, 10000, 15000, 10000}},
      {std::nullopt, std::nullopt, 60000, {60000, 59999, 60000, 60000}},
      {58000, std::nullopt, 1000, {60000, 58000, 60000, 1000}},
      {2000, 8000, 1000, {60000, 2000, 8000, 1000}},
  };
  for (const Case &c : cases) {
    PracticeRig rig;
    PracticeScreenState &state = rig.open(rig.import());
    state.viewModel()->setStart(c.a);
    state.viewModel()->setEnd(c.b);
    rig.tick(c.position);
    runTask(state.editLoopRange());
    ASSERT_EQ(rig.prompts.loopRequests.size(), 1u);
    EXPECT_EQ(rig.prompts.loopRequests[0], c.proposal) << c.position;
  }

  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // The dialog's answers, used in order: a range to apply, nothing for a cancelled dialog, and the
  // pair of -1, which means clear. Cancelling and clearing must stay distinct, since the first
  // keeps the loop and the second removes it.
  rig.prompts.loopRanges = {std::pair<std::int64_t, std::int64_t>{3000, 7000}, std::nullopt,
                            std::pair<std::int64_t, std::int64_t>{-1, -1}};
  runTask(state.editLoopRange());
  EXPECT_EQ(state.activeLoopRange(), (LoopRange{3000, 7000}));
  // Applying the dialog stores the loop mode and the section's new range by itself; the test asks
  // for no progress save.
  EXPECT_EQ(rig.stored(state.packId()).lastLoopMode(), "ab");
  const PracticeSlot section = rig.stored(state.packId()).practiceSlots().first();
  EXPECT_EQ(section.aMs(), 3000);
  EXPECT_EQ(section.bMs(), 7000);
  runTask(state.editLoopRange());  // cancelled
  EXPECT_EQ(state.activeLoopRange(), (LoopRange{3000, 7000}));
  runTask(state.editLoopRange());
  EXPECT_EQ(state.activeLoopRange(), std::nullopt);
  EXPECT_EQ(state.session().startMs(), std::nullopt);
  EXPECT_EQ(state.flashText(), "已清除 A/B");
}

// One step is 33 ms here. Stepping back from 0 stays at 0, and stepping on from 59990 would give
// 60023, so it is held at the duration, 60000.
TEST(PracticeScreenTransport, FrameStepsStayInsideTheVideo) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  runTask(state.stepFrame(-1));
  EXPECT_EQ(state.positionMs(), 0);
  runTask(state.stepFrame(1));
  EXPECT_EQ(state.positionMs(), 33);
  rig.tick(59990);
  runTask(state.stepFrame(1));
  EXPECT_EQ(state.positionMs(), 60000);
}

TEST(PracticeScreenTransport, AMirrorTapWithin50MsOfTheLastIsIgnored) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  state.toggleMirror();
  rig.timers->advance(30ms);
  state.toggleMirror();
  EXPECT_TRUE(state.session().mirrored());
  // Now 50 ms after the first tap but only 20 ms after the ignored one. The tap counts, so an
  // ignored tap does not extend the window, and exactly 50 ms is already outside it.
  rig.timers->advance(20ms);
  state.toggleMirror();
  EXPECT_FALSE(state.session().mirrored());
  EXPECT_FALSE(state.mirrorView());
}

TEST(PracticeScreenStatus, TheLineShowsTheMessageFirstThenTheLoopThenTheMarks) {
  PracticeRig rig;
  // The sections are removed so that none becomes current on opening and brings in a range of its
  // own; the line can then start out empty.
  PracticeScreenState &state = rig.open(rig.store(rig.import(), {.practiceSlots = QList<PracticeSlot>{}}));
  EXPECT_EQ(state.statusLine(), std::nullopt);
  state.viewModel()->markStart(5000);
  EXPECT_EQ(state.statusLine(), (PracticeStatusLine{"A 00:05 · B —", false}));
  state.viewModel()->markEnd(75000);
  EXPECT_EQ(state.statusLine(), (PracticeStatusLine{"AB 循环 00:05 – 01:15 · 拖「循环内」条微调", true}));
  state.viewModel()->enableEightCount(5000, 9000);
  EXPECT_EQ(state.statusLine(), (PracticeStatusLine{"8拍循环 00:05 – 00:09 · 拖「8拍内」条微调", true}));
  state.flash("已设 A 00:05");
  EXPECT_EQ(state.statusLine()->text, "已设 A 00:05");
  rig.timers->advance(2999ms);
  EXPECT_EQ(state.flashText(), "已设 A 00:05");
  // The newer message comes 1 ms before the older one would expire. It must get its full 3000 ms,
  // so the older timer may not clear it: it still shows after 2999 ms and goes 1 ms later.
  state.flash("newer");
  rig.timers->advance(2999ms);
  EXPECT_EQ(state.flashText(), "newer");
  rig.timers->advance(1ms);
  EXPECT_EQ(state.flashText(), std::nullopt);
}

TEST(PracticeScreenProgress, TheSaveWritesExactlyThePlaybackFields) {
  PracticeRig rig;
  const DancePack pack =
      rig.store(rig.import(), {.compareOffsetSec = 1.5, .lastFollowRecordingPath = QString("/f.mp4")});
  PracticeScreenState &state = rig.open(pack);
  runTask(state.setSpeed(0.75));
  rig.tick(8000);
  runTask(state.markA());
  rig.tick(12000);
  runTask(state.markB());
  state.toggleMirror();
  runTask(state.toggleSound());
  rig.tick(9876);
  // Leaving the page writes the progress, so the values are then read from disk and not from the
  // pack held in memory.
  runTask(state.leave());

  const DancePack saved = rig.onDisk(pack.id());
  EXPECT_EQ(saved.lastPositionMs(), 9876);
  EXPECT_DOUBLE_EQ(saved.lastSpeed(), 0.75);
  EXPECT_EQ(saved.lastLoopMode(), "ab");
  EXPECT_TRUE(saved.muted());
  EXPECT_EQ(saved.compareListen(), "mute");
  EXPECT_TRUE(saved.mirrorDefault());
  EXPECT_EQ(saved.lastSlotId(), pack.practiceSlots().first().id());
  EXPECT_DOUBLE_EQ(saved.compareOffsetSec(), 1.5);
  EXPECT_EQ(saved.lastFollowRecordingPath(), "/f.mp4");
  ASSERT_EQ(saved.practiceSlots().size(), 1);
  EXPECT_EQ(saved.practiceSlots().first(), PracticeSlot(pack.practiceSlots().first().id(), "整段", 8000, 12000, 0.75));
  // Nothing else moved.
  DancePack::Fields expected = pack.fields();
  DancePack::Fields actual = saved.fields();
  // The fields the save may change are copied from the result, so the comparison at the end covers
  // all the others, including the compare offset and follow recording set above. A field newly
  // added to the save has to be added here too, or this test fails.
  expected.updatedAt = actual.updatedAt;
  expected.lastPositionMs = actual.lastPositionMs;
  expected.lastSpeed = actual.lastSpeed;
  expected.lastLoopMode = actual.lastLoopMode;
  expected.muted = actual.muted;
  expected.compareListen = actual.compareListen;
  expected.mirrorDefault = actual.mirrorDefault;
  expected.practiceSlots = actual.practiceSlots;
  expected.lastSlotId = actual.lastSlotId;
  EXPECT_TRUE(expected == actual);
}

// The stored id names a section the pack does not have, so the screen opens without a current one.
// Saving in that state must leave the id as it is and not overwrite it with nothing.
TEST(PracticeScreenProgress, WithoutACurrentSectionTheStoredSectionIdStays) {
  PracticeRig rig;
  const DancePack pack =
      rig.store(rig.import(), {.lastSlotId = QString("slot_gone"), .practiceSlots = QList<PracticeSlot>{}});
  PracticeScreenState &state = rig.open(pack);
  EXPECT_EQ(state.session().slotId(), std::nullopt);
  runTask(state.persistProgress(true));
  EXPECT_EQ(rig.stored(pack.id()).lastSlotId(), "slot_gone");
}

TEST(PracticeScreenProgress, AFailingSaveIsReportedOncePerStreak) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // From here the repository's writes fail, because the index on disk is no longer the one it
  // read. Two failures in a row give one notice.
  rig.changeIndexBehindTheRepository();
  runTask(state.persistProgress());
  runTask(state.persistProgress());
  EXPECT_EQ(rig.prompts.notices, QStringList{PracticeScreenState::kProgressSaveFailed});
  // Reading the index again lets the next save succeed, and that success ends the streak: the
  // failure after it is reported anew, which makes two notices in total.
  runTask(rig.library.packs.load());
  runTask(state.persistProgress());
  rig.changeIndexBehindTheRepository();
  runTask(state.persistProgress());
  EXPECT_EQ(rig.prompts.notices,
            (QStringList{PracticeScreenState::kProgressSaveFailed, PracticeScreenState::kProgressSaveFailed}));
}

}  // namespace

namespace {

TEST(PracticeScreenTransport, AFailingActionEndsInANoticeNotInTheEventLoop) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  rig.changeIndexBehindTheRepository();
  // The task ends normally although the store fails: the error is caught inside the action and
  // becomes the notice, with the exception's text after the prefix. The pack on show keeps 0
  // seconds, the value that is really stored.
  runTask(state.choosePreparationSeconds(3));
  EXPECT_EQ(rig.prompts.notices, QStringList{"操作未能完成：Bad state: 练习库已在别处更改，请重新读取"});
  EXPECT_EQ(state.pack()->preparationSeconds(), 0);
}

}  // namespace
