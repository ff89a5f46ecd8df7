// Opening a pack, the error page's states, the keys, leaving and disposal.
#include <gtest/gtest.h>

#include "features/practice_screen/support/practice_text.h"
#include "practice_screen_fixture.h"

using namespace std::chrono_literals;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

// Three different endings share this text: declining the relocate prompt, accepting it but picking
// no file, and a picker that fails. The picker failure differs just by its extra flash message.
const QString kNotChosen = "尚未选择可用视频，请重新选择或稍后重试";
const QString kCannotPlay =
    "播放器无法打开这个文件。请确认视频已完整下载；也可以重新选择同一段舞蹈的兼容版本（MP4，H.264 视频和 AAC 音频）。";
// Expected when the player fails and the file is gone by then. The same kind of player failure
// with the file still on disk gives kCannotPlay instead.
const QString kVanished = "示范视频找不到了，请重新选择同一段视频。";

// Each row gets its own rig. arrange runs before the screen is created, so the queued prompt
// answers, picker answers and player scripts are in place when bootstrap asks for them.
TEST(PracticeScreenOpen, EachWayAnOpenEnds) {
  struct Case {
    const char *name;
    std::function<QString(PracticeRig &)> arrange;  // gives the pack id to open
    // Passed to bootstrap: true brings up the relocate prompt even though the pack's video is on
    // disk.
    bool chooseFile;
    std::optional<QString> error;
    QStringList asked;
    // Says whether a player was created, not whether it works. The refused file row therefore has
    // both an error and true here.
    bool playerOpened;
    QString flash = {};
  };
  const std::vector<Case> cases{
      {"no pack", [](PracticeRig &) { return QString("pack_gone"); }, false, QString("找不到这个舞段"), {}, false},
      {"missing video, cancelled",
       [](PracticeRig &rig) {
         const DancePack pack = rig.import();
         QFile::remove(pack.videoPath());
         rig.prompts.relocate = {false};
         return pack.id();
       },
       false,
       kNotChosen,
       {"relocate"},
       false},
      {"missing video, no file picked",
       [](PracticeRig &rig) {
         const DancePack pack = rig.import();
         QFile::remove(pack.videoPath());
         rig.prompts.relocate = {true};
         // One queued answer that holds no path: the prompt was accepted, but the picker came back
         // without a file.
         rig.library.picker->answers = {std::optional<QString>()};
         return pack.id();
       },
       false,
       kNotChosen,
       {"relocate"},
       false},
      {"missing video, relocated",
       [](PracticeRig &rig) {
         const DancePack pack = rig.import();
         QFile::remove(pack.videoPath());
         rig.prompts.relocate = {true};
         rig.library.picker->answers = {std::optional<QString>(rig.library.sourceVideo("Again.mp4"))};
         return pack.id();
       },
       false,
       std::nullopt,
       {"relocate"},
       true},
      {"missing video, the picker fails",
       [](PracticeRig &rig) {
         const DancePack pack = rig.import();
         QFile::remove(pack.videoPath());
         rig.prompts.relocate = {true};
         // The picker raises an error instead of answering. The open still ends in kNotChosen, and
         // the reason, "dialog failed", reaches the user through the flash text.
         rig.library.picker->answers = {fixtures::QueuePicker::Failure{}};
         return pack.id();
       },
       false,
       kNotChosen,
       {"relocate"},
       false,
       "重新定位失败：dialog failed"},
      {"choose again with the video present",
       [](PracticeRig &rig) {
         // The video stays on disk here, so the prompt this answers comes from chooseFile alone.
         // Declining it ends in an error and no player is created, although the old file could
         // still be opened.
         rig.prompts.relocate = {false};
         return rig.import().id();
       },
       true,
       kNotChosen,
       {"relocate"},
       false},
      {"the player refuses a present file",
       [](PracticeRig &rig) {
         fixtures::PlayerScript script;
         script.initFailure = std::make_exception_ptr(std::runtime_error("decoder"));
         rig.scripts = {script};
         return rig.import().id();
       },
       false,
       kCannotPlay,
       {},
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    const QString id = c.arrange(rig);
    PracticeScreenState &state = rig.create(id);
    runTask(state.bootstrap(c.chooseFile));
    EXPECT_EQ(state.openError(), c.error);
    // An open ends either ready or with an error, never both and never neither, so ready is
    // derived from the expected error rather than listed per row.
    EXPECT_EQ(state.ready(), !c.error);
    EXPECT_FALSE(state.bootstrapping());
    EXPECT_EQ(rig.prompts.asked, c.asked);
    EXPECT_EQ(!rig.players.empty(), c.playerOpened);
    EXPECT_EQ(state.flashText().value_or(QString()), c.flash);
    if (!c.error) {
      // The relocated copy is what plays, and what the pack names.
      EXPECT_EQ(rig.player().path_, rig.stored(id).videoPath());
      EXPECT_EQ(state.pack()->videoPath(), rig.stored(id).videoPath());
    }
  }
}

// The gate holds the player inside its initialisation, which gives the test a moment to delete the
// file after the screen has found it and before the failure arrives.
TEST(PracticeScreenOpen, AVideoThatVanishesWhileThePlayerOpensItShowsItsOwnError) {
  PracticeRig rig;
  const DancePack pack = rig.import();
  fixtures::PlayerScript script;
  script.initGate = Completion<void>();
  script.initFailure = std::make_exception_ptr(std::runtime_error("gone"));
  rig.scripts = {script};
  PracticeScreenState &state = rig.create(pack.id());
  bool done = false;
  // The state and the flag are parameters, not captures: a coroutine keeps its parameters in its
  // own frame, while captures would live in the lambda object, which is a temporary gone after
  // this statement.
  auto opening = [](PracticeScreenState &s, bool &done) -> QCoro::Task<void> {
    QCoro::Task<void> opening = s.bootstrap();
    co_await opening;
    done = true;
  }(state, done);
  // The file must not be removed before a player exists. With the video missing at the start,
  // bootstrap would take the relocate path and not reach the player.
  ASSERT_TRUE(waitUntil([&] { return !rig.players.empty(); }));
  // A second open while one runs is ignored.
  runTask(state.bootstrap());
  // Still one player, so the second bootstrap returned without starting another open or waiting
  // for the gated one.
  EXPECT_EQ(rig.players.size(), 1u);
  QFile::remove(pack.videoPath());
  // Opening the gate lets the scripted failure through. The file is already gone by now, and that
  // is what selects kVanished over kCannotPlay.
  rig.player().script_.initGate->complete();
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(state.openError(), kVanished);
}

// Section, loop mode, mirroring and listening side come back on every open. Position and speed
// come back only when resuming, which is why just the last two checks depend on the flag.
TEST(PracticeScreenOpen, ResumeRestoresPositionAndSpeedAndTheSectionAlways) {
  for (const bool resume : {false, true}) {
    SCOPED_TRACE(resume);
    PracticeRig rig;
    const DancePack imported = rig.import();
    // Reusing the imported section's id lets the replacement section below match lastSlotId.
    const QString slot = imported.practiceSlots().first().id();
    const DancePack pack =
        rig.store(imported, {.compareListen = QString("right"),
                             .lastLoopMode = QString("ab"),
                             .lastPositionMs = 70000,
                             .lastSlotId = slot,
                             .lastSpeed = 0.75,
                             .mirrorDefault = true,
                             .muted = true,
                             .practiceSlots = QList<PracticeSlot>{PracticeSlot(slot, "整段", 2000, 4000, 0.9)}});
    PracticeScreenState &state = rig.open(pack, resume);
    ASSERT_TRUE(state.ready());
    EXPECT_EQ(state.session().slotId(), slot);
    EXPECT_EQ(state.session().startMs(), 2000);
    EXPECT_EQ(state.session().endMs(), 4000);
    EXPECT_EQ(state.session().loopMode(), PracticeLoopMode::ab);
    EXPECT_TRUE(state.session().mirrored());
    EXPECT_TRUE(state.mirrorView());
    // Muted wins over the stored listening side.
    EXPECT_EQ(state.compareListen(), CompareListen::mute);
    EXPECT_TRUE(state.primary()->muted());
    // The stored position is past the 60 s video: it is clamped to the end.
    EXPECT_EQ(state.positionMs(), resume ? 60000 : 0);
    // The section's own speed of 0.9 is not used in either case: opening takes the stored last
    // speed or 1.0, even though that section is the current one.
    EXPECT_DOUBLE_EQ(state.referenceSpeed(), resume ? 0.75 : 1.0);
  }
}

// The values sit outside the range on both sides: 0.1 and 5.01 are near misses, 5e-324 is the
// smallest positive double and 1e308 is close to the largest. Zero and a negative speed must be
// refused as well.
TEST(PracticeScreenOpen, AStoredSpeedNoPlayerTakesPlaysAtNormalSpeedAndStaysStored) {
  // From an older build, a restore or a hand edit; the player takes 0.2x to 5x.
  for (const double last : {0.1, 0.0, -1.0, 5e-324, 1e308, 5.01}) {
    SCOPED_TRACE(last);
    PracticeRig rig;
    const DancePack imported = rig.import();
    const QString whole = imported.practiceSlots().first().id();
    // Three sections cover three situations: one without a speed, the current one with a usable
    // 0.75, and one whose own 0.1 is refused. The current section's 0.75 must neither replace the
    // bad last speed nor be overwritten by the fallback.
    const DancePack pack = rig.store(
        imported, {.lastSlotId = QString("slot_2"),
                   .lastSpeed = last,
                   .practiceSlots = QList<PracticeSlot>{PracticeSlot(whole, "整段"),
                                                        PracticeSlot("slot_2", "难点", 2000, 4000, 0.75),
                                                        PracticeSlot("slot_3", "旧段", 5000, 6000, 0.1)}});
    PracticeScreenState &state = rig.open(pack, true);
    ASSERT_TRUE(state.ready());
    EXPECT_EQ(state.openError(), std::nullopt);
    EXPECT_DOUBLE_EQ(state.referenceSpeed(), 1.0);
    EXPECT_EQ(state.flashText(), kStoredSpeedRefused);
    // The fallback is the last speed from now on, never a section's.
    runTask(state.persistProgress(true));
    EXPECT_DOUBLE_EQ(rig.stored(pack.id()).lastSpeed(), 1.0);
    EXPECT_EQ(rig.stored(pack.id()).practiceSlots()[1].speed(), 0.75);

    // A section's own refused speed: played at normal speed, said, and kept.
    runTask(state.jumpSlot(*state.slotById(QString("slot_3"))));
    EXPECT_DOUBLE_EQ(state.referenceSpeed(), 1.0);
    // The speed notice is appended to the usual jump message instead of replacing it. The section
    // runs from 5000 to 6000 ms, hence 00:05–00:06.
    EXPECT_EQ(state.flashText(), "跳入「旧段」 · 00:05–00:06 · " + kStoredSpeedRefused);
    // A jump to a section with a usable speed applies it, so the fallback from the previous jump
    // does not stick.
    runTask(state.jumpSlot(*state.slotById(QString("slot_2"))));
    EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
    // Read back after both jumps: playing slot_3 at 1.0 must leave its stored 0.1 untouched.
    const QList<PracticeSlot> stored = rig.stored(pack.id()).practiceSlots();
    EXPECT_EQ(stored[1].speed(), 0.75);
    EXPECT_EQ(stored[2].speed(), 0.1);
  }
  // Without resume the stored speed is not used and nothing is said.
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.store(rig.import(), {.lastSpeed = 0.1}), false);
  ASSERT_TRUE(state.ready());
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 1.0);
  EXPECT_EQ(state.flashText(), std::nullopt);
}

// Every seek is an exact decode of the frame: an open makes at most one, to the resume
// position, and none at the start, where the new player shows its first frame already.
TEST(PracticeScreenOpen, AnOpenSeeksOnlyToTheResumePosition) {
  struct Case {
    const char *name;
    bool resume;
    std::int64_t stored;
    QStringList seeks;
  };
  const std::vector<Case> cases{
      {"fresh", false, 7000, {}},
      {"resumed", true, 7000, {"seek 7000"}},
      {"resumed at the start", true, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    const DancePack pack = rig.store(rig.import(), {.lastPositionMs = c.stored});
    PracticeScreenState &state = rig.open(pack, c.resume);
    ASSERT_TRUE(state.ready());
    QStringList seeks;
    // The log holds other player calls too, so the seeks are filtered out. Comparing the whole
    // list catches an extra seek as well as a wrong target.
    for (const QString &entry : *rig.log) {
      if (entry.startsWith("seek")) seeks << entry;
    }
    EXPECT_EQ(seeks, c.seeks) << rig.log->join(", ").toStdString();
    EXPECT_EQ(state.positionMs(), c.resume ? c.stored : 0);
    // The transport is free again once the seek has landed.
    EXPECT_FALSE(state.transportBusy());
  }
}

// A recording that stays in its countdown (the countdown's wait never ends).
struct CountingDownRecording {
  // A camera that reports ready but not recording, with every operation finishing at once. The
  // recording counts as active during the countdown although the camera has not started.
  class Camera : public FollowCamHandle {
   public:
    bool isReady() const override { return true; }
    bool isRecording() const override { return false; }
    QCoro::Task<void> startRecording() override { co_return; }
    QCoro::Task<std::optional<QString>> stopRecording() override { co_return std::nullopt; }
    QCoro::Task<std::optional<CaptureFrameTiming>> captureRecordingFirstFrame() override { co_return std::nullopt; }
  };
  Camera camera;
  // Nothing completes this, so whatever awaits it stays suspended.
  Completion<void> never;

  PracticeScreenDependencies::RecordingFactory factory() {
    return [this](TakeRepository &takes) {
      RecordingViewModel::Options options;
      // Replaces the countdown's wait, so the recording stays in that phase without depending on
      // real time.
      options.delay = [this](std::chrono::milliseconds) -> QCoro::Task<void> { co_await never; };
      return std::make_unique<RecordingViewModel>(takes, options);
    };
  }
  // Returns once the recording is active. It has to return void, because ASSERT_TRUE leaves the
  // function with a bare return on failure.
  void start(PracticeScreenState &state) {
    auto started = state.recording()->start(&camera, "/tmp/x.mp4", state.packId(), state.primary(), false,
                                            *state.primaryPath(), true, 0, 5000);
    ASSERT_TRUE(waitUntil([&] { return state.recordingActive(); }));
  }
};

TEST(PracticeScreenKeys, OnlyFreshKeyDownsOfTheThreeKeysOutsideTextFieldsAct) {
  struct Case {
    const char *name;
    PracticeKey key;
    bool editing;
    bool recording;
    // handled is what handleKey returns, toggles is whether playback started. They differ for
    // comma and period, and for space while recording, which is consumed without playing.
    bool handled;
    bool toggles;
  };
  // In each key the first flag means pressed down and the second means auto-repeat. Escape while
  // recording is left unhandled, unlike space and period.
  const std::vector<Case> cases{
      {"space", {Qt::Key_Space, true, false}, false, false, true, true},
      {"repeat", {Qt::Key_Space, true, true}, false, false, false, false},
      {"key up", {Qt::Key_Space, false, false}, false, false, false, false},
      {"in a text field", {Qt::Key_Space, true, false}, true, false, false, false},
      {"comma", {Qt::Key_Comma, true, false}, false, false, true, false},
      {"period", {Qt::Key_Period, true, false}, false, false, true, false},
      {"another key", {Qt::Key_A, true, false}, false, false, false, false},
      {"space while recording", {Qt::Key_Space, true, false}, false, true, true, false},
      {"period while recording", {Qt::Key_Period, true, false}, false, true, true, false},
      {"escape while recording", {Qt::Key_Escape, true, false}, false, true, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PracticeRig rig;
    CountingDownRecording recording;
    rig.recordingFactory = recording.factory();
    PracticeScreenState &state = rig.open(rig.import());
    if (c.recording) recording.start(state);
    rig.editingText = c.editing;
    // Drops what opening the screen logged, so a "play" found below can only come from the key.
    rig.log->clear();
    EXPECT_EQ(state.handleKey(c.key), c.handled);
    // handleKey returns before the playback work it starts has finished, so pending work has to
    // run before the log is read.
    fixtures::ManualTimers::settle();
    EXPECT_EQ(rig.log->contains("play"), c.toggles) << rig.log->join(", ").toStdString();
  }
}

TEST(PracticeScreenLeave, LeavingTwiceSavesOnceAndPopsOnce) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // Counting starts after the import and the open, so their own writes do not add to the total.
  rig.countWrites();
  rig.tick(12345);
  auto first = state.leave();
  // Called before the first leave has been run to its end, and the third call below comes after
  // it. Both moments must be harmless.
  auto second = state.leave();
  runTask(std::move(first));
  runTask(std::move(second));
  runTask(state.leave());
  EXPECT_EQ(rig.pops, 1);
  EXPECT_EQ(rig.indexWrites, 1);
  EXPECT_EQ(rig.onDisk(state.packId()).lastPositionMs(), 12345);
  // The persist timer the tick started was cancelled by the leave.
  rig.timers->advance(2s);
  EXPECT_EQ(rig.indexWrites, 1);
}

TEST(PracticeScreenLeave, AFailedSaveOnLeavingSaysSoAndStillLeaves) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  // Makes the save during leave fail, as the index no longer matches what the repository knows.
  rig.changeIndexBehindTheRepository();
  runTask(state.leave());
  EXPECT_EQ(rig.pops, 1);
  EXPECT_EQ(rig.prompts.notices, QStringList{PracticeScreenState::kProgressSaveFailed});
}

TEST(PracticeScreenLeave, BackInFullscreenOnlyLeavesFullscreen) {
  PracticeRig rig;
  PracticeScreenState &state = rig.open(rig.import());
  state.toggleFullscreen();
  EXPECT_TRUE(state.showsFullscreen());
  EXPECT_TRUE(state.chromeHidden());
  runTask(state.backRequested());
  EXPECT_FALSE(state.fullscreen());
  EXPECT_FALSE(state.chromeHidden());
  EXPECT_EQ(rig.pops, 0);
  // With fullscreen already off, the same back request now leaves the screen.
  runTask(state.backRequested());
  EXPECT_EQ(rig.pops, 1);
}

TEST(PracticeScreenDispose, TheFinalSaveIsDrainedAndWritesTheScreensCopy) {
  PracticeRig rig;
  const DancePack pack = rig.import();
  PracticeScreenState &state = rig.open(pack);
  runTask(state.seekReference(4321ms));
  state.toggleMirror();
  state.dispose();
  // dispose cannot wait for the write, so it hands it to the repository, where it is still pending
  // at this point.
  EXPECT_TRUE(rig.library.packs.hasPendingWrites());
  // The screen is destroyed before the write is drained, which shows that the pending save does
  // not need it. The state reference must not be used after this.
  rig.state.reset();
  ASSERT_TRUE(rig.library.packs.waitForPendingWrites(5s));
  const DancePack saved = rig.onDisk(pack.id());
  EXPECT_EQ(saved.lastPositionMs(), 4321);
  EXPECT_TRUE(saved.mirrorDefault());
}

TEST(PracticeScreenDispose, NoSaveBeforeThePackOpened) {
  PracticeRig rig;
  const DancePack pack = rig.import();
  QFile::remove(pack.videoPath());
  PracticeScreenState &state = rig.open(pack);
  // With the video missing the open ends in an error, so there is no progress to save and dispose
  // must not queue a write.
  ASSERT_TRUE(state.openError());
  state.dispose();
  EXPECT_FALSE(rig.library.packs.hasPendingWrites());
}

TEST(PracticeScreenLifecycle, GoingInactivePausesAndCancelsTheCountdown) {
  PracticeRig rig;
  const DancePack pack = rig.store(rig.import(), {.preparationSeconds = 3});
  PracticeScreenState &state = rig.open(pack);
  // The task is kept but not awaited: the countdown runs on manual timers, so waiting here would
  // not finish until they are advanced.
  auto pressing = state.togglePlay();
  ASSERT_EQ(state.preparationRemaining(), 3);
  // Set by hand, since playback has not begun during the countdown. Without it the later check
  // could not tell a real pause from a player that was idle anyway.
  rig.player().playing_ = true;
  state.applicationInactive();
  EXPECT_EQ(state.preparationRemaining(), 0);
  fixtures::ManualTimers::settle();
  EXPECT_FALSE(rig.player().playing_);
  // Five seconds is longer than the three-second countdown, so a timer left running would have
  // started playback by now.
  rig.timers->advance(5s);
  EXPECT_FALSE(rig.player().playing_) << "the countdown went on after the window went away";
}

}  // namespace
