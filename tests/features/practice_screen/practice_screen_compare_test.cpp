// Side-by-side comparison, camera angles and the ghost on the practice state: take
// calibration saves, soft synchronisation, failed switches and the placeholder take.
#include <gtest/gtest.h>

#include "core/records/pack_angle.h"
#include "practice_screen_fixture.h"

using namespace std::chrono_literals;
using fixtures::FakePlayer;
using fixtures::PracticeRig;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

struct CompareRig : PracticeRig {
  DancePack pack = import();

  // A take of the pack recorded from `startMs` at `speed`, stored with its own video.
  PracticeTake saveTake(const QString &id, std::int64_t startMs = 0, double speed = 1.0, bool selfieMirrored = true) {
    PracticeTake::Fields f;
    f.id = id;
    f.packId = pack.id();
    f.videoPath = library.sourceVideo(id + QStringLiteral(".mp4"));
    f.referencePath = pack.videoPath();
    f.createdAt = LocalDateTime::now();
    f.referenceStartMs = startMs;
    f.referenceEndMs = startMs + 8000;
    f.referenceSpeed = speed;
    f.selfieMirrored = selfieMirrored;
    f.alignmentKnown = true;
    return runTask(library.takes.save(PracticeTake(f)));
  }

  PracticeTake storedTake(const QString &id) {
    for (const PracticeTake &t : runTask(library.takes.listForPack(pack.id()))) {
      if (t.id() == id) return t;
    }
    throw std::runtime_error("take not stored");
  }

  // The newest stand-in platform player showing `path`.
  FakePlayer &fake(const QString &path) {
    for (auto it = players.rbegin(); it != players.rend(); ++it) {
      if ((*it)->path_ == path) return **it;
    }
    throw std::runtime_error("no player on " + path.toStdString());
  }
  FakePlayer &reference() { return *dynamic_cast<FakePlayer *>(state->primary()->controller()); }
  FakePlayer &right() { return *dynamic_cast<FakePlayer *>(state->comparison()->controller()); }

  // The reference reports a position and playing state, as the platform does on its tick.
  void referenceTick(std::int64_t positionMs, bool playing) {
    FakePlayer &r = reference();
    r.position_ = std::chrono::milliseconds(positionMs);
    r.playing_ = playing;
    emit r.changed();
    fixtures::ManualTimers::settle();
  }

  int count(const QStringList &entries, const QString &what) const { return int(entries.count(what)); }
};

TEST(TakeCalibration, ComparisonAndGhostSavesOnOneTakeKeepEachOthersChanges) {
  CompareRig rig;
  const PracticeTake take = rig.saveTake(QStringLiteral("take_1"), 0, 1.0, true);
  rig.pack = rig.store(rig.pack, {.lastFollowRecordingPath = take.videoPath()});
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.openTakeComparison(take));
  ASSERT_TRUE(state.comparedTake());
  ASSERT_TRUE(state.comparison());
  runTask(state.toggleGhost());
  ASSERT_TRUE(state.ghostOn());
  ASSERT_EQ(state.ghostTake()->id(), take.id());

  // The mirror flip and then, within its 400 ms, a ghost offset change.
  state.toggleComparedTakeMirror();
  rig.timers->advance(100ms);
  runTask(state.applyGhostOffset(0.5));
  rig.timers->advance(1s);

  ASSERT_TRUE(waitUntil([&] { return rig.storedTake(take.id()).manualOffsetSec() == 0.5; }));
  const PracticeTake stored = rig.storedTake(take.id());
  EXPECT_FALSE(stored.selfieMirrored()) << "the comparison's mirror flip survives the later ghost save";
  EXPECT_DOUBLE_EQ(stored.manualOffsetSec(), 0.5);

  // Turning the ghost off within 400 ms of a slider move still saves that offset.
  runTask(state.applyGhostOffset(-0.3));
  rig.timers->advance(100ms);
  runTask(state.toggleGhost());
  EXPECT_FALSE(state.ghostOn());
  EXPECT_DOUBLE_EQ(rig.storedTake(take.id()).manualOffsetSec(), -0.3);
  EXPECT_FALSE(rig.storedTake(take.id()).selfieMirrored());
}

// Ghost and comparison both write the take's offset; whichever change is still waiting
// for its save when the page goes (or the ghost is turned off) is the one kept.
TEST(TakeCalibration, LeavingSavesOnlyTheFeatureWhoseChangeIsStillWaiting) {
  struct Case {
    const char *name;
    std::function<void(CompareRig &)> steps;
    double stored;
  };
  const auto ghostThenCompare = [](CompareRig &rig, bool compareWaits) {
    runTask(rig.state->applyGhostOffset(0.5));
    rig.timers->advance(1s);
    runTask(rig.state->applyComparisonOffset(-0.3));
    rig.timers->advance(compareWaits ? 100ms : 1s);
  };
  const std::vector<Case> cases{
      {"both stored, then leave", [&](CompareRig &rig) { ghostThenCompare(rig, false); rig.state.reset(); }, -0.3},
      {"the comparison's change waits", [&](CompareRig &rig) { ghostThenCompare(rig, true); rig.state.reset(); }, -0.3},
      {"the ghost's change waits",
       [](CompareRig &rig) {
         runTask(rig.state->applyComparisonOffset(-0.3));
         rig.timers->advance(1s);
         runTask(rig.state->applyGhostOffset(0.5));
         rig.timers->advance(100ms);
         rig.state.reset();
       },
       0.5},
      {"both stored, then the ghost is turned off",
       [&](CompareRig &rig) {
         ghostThenCompare(rig, false);
         runTask(rig.state->toggleGhost());
         ASSERT_FALSE(rig.state->ghostOn());
       },
       -0.3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompareRig rig;
    const PracticeTake take = rig.saveTake(QStringLiteral("take_1"));
    rig.pack = rig.store(rig.pack, {.lastFollowRecordingPath = take.videoPath()});
    PracticeScreenState &state = rig.open(rig.pack);
    runTask(state.toggleGhost());
    ASSERT_TRUE(state.ghostOn());
    runTask(state.openTakeComparison(take));
    ASSERT_EQ(state.comparedTake()->id(), take.id());
    ASSERT_EQ(state.ghostTake()->id(), take.id());
    c.steps(rig);
    // The take store runs its operations in order: this reading follows every save started.
    EXPECT_DOUBLE_EQ(rig.storedTake(take.id()).manualOffsetSec(), c.stored);
  }
}

TEST(GhostPlaceholder, ALastRecordingWithoutTakesIsShownButNeverSaved) {
  CompareRig rig;
  const QString recording = rig.library.sourceVideo(QStringLiteral("last follow.mp4"));
  rig.pack = rig.store(rig.pack, {.lastFollowRecordingPath = recording});
  // The older single recording cannot be moved into the take list: a file stands where
  // the take videos' folder belongs.
  {
    QFile blocker(rig.library.root + QStringLiteral("/follow_recordings"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  PracticeScreenState &state = rig.open(rig.pack);
  ASSERT_TRUE(state.packTakes().isEmpty());
  runTask(state.toggleGhost());
  ASSERT_TRUE(state.ghostOn());
  ASSERT_TRUE(state.ghostTake()->id().startsWith(QStringLiteral("ghost_ephemeral_")));
  EXPECT_EQ(state.ghostTake()->videoPath(), recording);
  runTask(state.applyGhostOffset(1.0));
  rig.timers->advance(1s);
  runTask(state.toggleGhost());
  EXPECT_TRUE(runTask(rig.library.takes.listForPack(rig.pack.id())).empty());
  EXPECT_FALSE(QFileInfo::exists(rig.library.root + QStringLiteral("/takes_index.json")));
}

TEST(GhostPlaceholder, WithoutAnyRecordingPathTheGhostStaysOff) {
  CompareRig rig;
  rig.saveTake(QStringLiteral("take_1"));
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.toggleGhost());
  EXPECT_FALSE(state.ghostOn());
  EXPECT_TRUE(rig.prompts.notices.contains(QStringLiteral("Ghost 需要先有一条跟拍录像（跟拍 → 录制）")));
}

TEST(CompareSoftSync, CorrectsOnlyLargeDriftWhilePlayingAndAtMostEvery600Ms) {
  CompareRig rig;
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.clearCompareVideo());  // "同片": the right side shows the clip itself
  runTask(state.setMode(PracticeMode::compare));
  ASSERT_TRUE(state.comparison());
  FakePlayer &right = rig.right();

  auto seeksOfRight = [&] {
    int n = 0;
    for (const QString &e : *rig.log) n += e.startsWith(QStringLiteral("seek ")) ? 1 : 0;
    return n;
  };
  right.playing_ = true;
  right.position_ = 10100ms;
  rig.log->clear();
  rig.referenceTick(10000, true);
  EXPECT_EQ(seeksOfRight(), 0) << "100 ms is left alone";

  right.position_ = 10200ms;
  rig.referenceTick(10000, false);
  EXPECT_EQ(seeksOfRight(), 0) << "200 ms while paused is left alone";

  right.playing_ = true;
  rig.referenceTick(10000, true);
  EXPECT_EQ(right.position_, 10000ms) << "200 ms while playing is sought back";
  right.position_ = 10400ms;
  rig.timers->advance(300ms);
  rig.referenceTick(10000, true);
  EXPECT_EQ(right.position_, 10400ms) << "not again within 600 ms";
  rig.timers->advance(300ms);
  rig.referenceTick(10000, true);
  EXPECT_EQ(right.position_, 10000ms);

  // A reference position past the right video's end pauses the right player.
  rig.referenceTick(70000, true);
  EXPECT_FALSE(right.playing_);
}

// The right player's reported position lags its real one on a busy machine; each
// correction judges the drift on live reads and learns its lead only from where the
// previous one landed, so a stale reading neither starts a seek nor makes one overshoot.
TEST(CompareSoftSync, JudgesDriftLiveAndLearnsTheLeadFromWhereASeekLanded) {
  CompareRig rig;
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.clearCompareVideo());
  runTask(state.setMode(PracticeMode::compare));
  ASSERT_TRUE(state.comparison());
  FakePlayer &right = rig.right();
  auto lastSeek = [&]() -> std::optional<std::int64_t> {
    for (auto it = rig.log->rbegin(); it != rig.log->rend(); ++it) {
      if (it->startsWith(QStringLiteral("seek "))) return it->mid(5).toLongLong();
    }
    return std::nullopt;
  };
  right.playing_ = true;

  // Reported a second behind, live in step: no seek, and the next tick may still correct.
  right.position_ = 9000ms;
  right.freshPosition = 10030ms;
  rig.log->clear();
  rig.referenceTick(10000, true);
  EXPECT_EQ(lastSeek(), std::nullopt) << "a stale reading alone is no drift";

  // Really 300 ms behind: sought to where it belongs; it restarts 150 ms late, which the
  // live read after the seek finds.
  right.freshPosition.reset();
  right.position_ = 9700ms;
  right.seekGate.emplace();
  rig.referenceTick(10000, true);
  ASSERT_EQ(lastSeek(), 10000);
  rig.reference().position_ = 10150ms;
  right.seekGate->complete();
  fixtures::ManualTimers::settle();

  // Later the reading stalls a second behind while the player is really 200 ms behind:
  // the correction aims 150 ms ahead, not a second.
  right.seekGate.reset();
  rig.timers->advance(600ms);
  right.position_ = 19000ms;
  right.freshPosition = 19800ms;
  rig.referenceTick(20000, true);
  EXPECT_EQ(lastSeek(), 20150);
}

TEST(CompareOffset, ABurstOfChangesEndsAsPlaybackWasBeforeIt) {
  enum class Start { playing, paused, pausedByHandInTheBurst };
  struct Case {
    const char *name;
    Start start;
    bool playingAfter;
  };
  const std::vector<Case> cases{
      {"playing", Start::playing, true},
      {"paused", Start::paused, false},
      {"the button pressed during the burst", Start::pausedByHandInTheBurst, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompareRig rig;
    PracticeScreenState &state = rig.open(rig.pack);
    runTask(state.clearCompareVideo());
    runTask(state.setMode(PracticeMode::compare));
    ASSERT_TRUE(state.comparison());
    if (c.start != Start::paused) runTask(state.togglePlay());
    ASSERT_EQ(rig.reference().playing_, c.start != Start::paused);

    // The right player's seeks hold, so each change is superseded by the next before it
    // resumes, as the steps of a slider drag are.
    FakePlayer &right = rig.right();
    right.seekGate.emplace();
    std::vector<QCoro::Task<void>> burst;
    for (double offset : {0.1, 0.2, 0.3}) burst.push_back(state.applyComparisonOffset(offset));
    if (c.start == Start::pausedByHandInTheBurst) runTask(state.togglePlay());
    burst.push_back(state.applyComparisonOffset(0.4));
    right.seekGate->complete();
    for (QCoro::Task<void> &change : burst) runTask(std::move(change));

    EXPECT_DOUBLE_EQ(state.compareOffsetSec(), 0.4);
    EXPECT_EQ(rig.reference().playing_, c.playingAfter);
    EXPECT_EQ(right.playing_, c.playingAfter);
    EXPECT_NE(state.playButton().kind, PlayButtonFace::Kind::cancelTransition);
  }
}

// The sound side stored for the pack holds in compare mode whichever way it is entered.
TEST(CompareListenChoice, EveryWayIntoCompareHearsTheStoredSide) {
  enum class Way { fromSolo, fromFollow, takeFromSolo, takeFromFollow };
  struct Case {
    const char *name;
    Way way;
    const char *listen;
  };
  std::vector<Case> cases;
  for (const char *listen : {"left", "right", "mute"}) {
    cases.push_back({"solo -> 并排", Way::fromSolo, listen});
    cases.push_back({"跟拍 -> 并排", Way::fromFollow, listen});
    cases.push_back({"solo -> a take from the history", Way::takeFromSolo, listen});
    cases.push_back({"跟拍 -> a take from the history", Way::takeFromFollow, listen});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + c.listen);
    CompareRig rig;
    const PracticeTake take = rig.saveTake(QStringLiteral("take_1"));
    const QString listen = QString::fromLatin1(c.listen);
    rig.pack = rig.store(rig.pack, {.compareListen = listen,
                                    .compareVideoPath = rig.library.sourceVideo(QStringLiteral("second.mp4")),
                                    .muted = listen == QStringLiteral("mute")});
    PracticeScreenState &state = rig.open(rig.pack);
    if (c.way == Way::fromFollow || c.way == Way::takeFromFollow) runTask(state.setMode(PracticeMode::follow));
    if (c.way == Way::fromSolo || c.way == Way::fromFollow) {
      runTask(state.setMode(PracticeMode::compare));
    } else {
      runTask(state.openTakeComparison(take));
    }
    ASSERT_EQ(state.session().mode(), PracticeMode::compare);
    ASSERT_TRUE(state.comparison());
    EXPECT_EQ(compareListenName(state.compareListen()), listen);
    EXPECT_EQ(state.primary()->muted(), listen != QStringLiteral("left")) << "the reference";
    EXPECT_EQ(state.comparison()->muted(), listen != QStringLiteral("right")) << "the right side";
  }
}

TEST(CompareListenChoice, RightWithoutARightPlayerIsRefused) {
  CompareRig rig;
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.setMode(PracticeMode::compare));
  ASSERT_FALSE(state.comparison());
  runTask(state.setCompareListen(CompareListen::right));
  EXPECT_EQ(state.compareListen(), CompareListen::left);
  EXPECT_EQ(state.flashText(), QStringLiteral("请先添加自己的录像或第二路视频"));
}

TEST(GhostSoftSync, OutOfItsRangeTheGhostStaysPausedInsteadOfFlapping) {
  CompareRig rig;
  const PracticeTake take = rig.saveTake(QStringLiteral("take_1"));
  rig.pack = rig.store(rig.pack, {.lastFollowRecordingPath = take.videoPath()});
  PracticeScreenState &state = rig.open(rig.pack);
  fixtures::PlayerScript shortTake;
  shortTake.duration = 8000ms;
  rig.scripts.push_back(shortTake);
  runTask(state.toggleGhost());
  ASSERT_TRUE(state.ghostOn());
  FakePlayer &ghost = rig.fake(state.ghostTake()->videoPath());
  rig.log->clear();
  for (int i = 0; i < 5; ++i) {
    rig.timers->advance(250ms);
    rig.referenceTick(30000 + i * 250, true);
  }
  EXPECT_FALSE(ghost.playing_);
  EXPECT_EQ(rig.count(*rig.log, QStringLiteral("play")), 0) << rig.log->join(", ").toStdString();

  // Back in range it plays and, paused, is sought back at most every 120 ms.
  rig.referenceTick(3000, true);
  EXPECT_TRUE(ghost.playing_);
  rig.referenceTick(3000, false);
  EXPECT_FALSE(ghost.playing_);
  ghost.position_ = 5000ms;
  rig.timers->advance(200ms);
  rig.referenceTick(3000, false);
  EXPECT_EQ(ghost.position_, 3000ms);
  ghost.position_ = 5000ms;
  rig.timers->advance(100ms);
  rig.referenceTick(3000, false);
  EXPECT_EQ(ghost.position_, 5000ms);
  rig.timers->advance(50ms);
  rig.referenceTick(3000, false);
  EXPECT_EQ(ghost.position_, 3000ms);
}

TEST(AngleSwitch, AFailedSwitchReopensThePreviousVideoWhereItWas) {
  CompareRig rig;
  rig.pack = rig.store(rig.pack, {.angles = QList<PackAngle>{PackAngle(QStringLiteral("angle_1"), QStringLiteral("侧"),
                                                                       rig.library.root + QStringLiteral("/gone.mp4"))}});
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.setSpeed(0.75));
  runTask(state.seekReference(12300ms));
  runTask(state.toggleSound());
  ASSERT_TRUE(state.primary()->muted());
  rig.referenceTick(12300, false);

  runTask(state.switchAngle(QStringLiteral("angle_1")));
  ASSERT_FALSE(rig.prompts.notices.isEmpty());
  EXPECT_TRUE(rig.prompts.notices.back().startsWith(QStringLiteral("切换机位失败："))) << rig.prompts.notices.back().toStdString();
  EXPECT_EQ(state.primaryPath(), rig.pack.videoPath());
  EXPECT_TRUE(state.primary()->isInitialized()) << "the reference works again";
  EXPECT_EQ(state.primary()->path(), rig.pack.videoPath());
  EXPECT_EQ(rig.reference().position_, 12300ms);
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
  EXPECT_TRUE(state.primary()->muted());
  EXPECT_FALSE(state.pack()->activeAngleId());
  EXPECT_FALSE(rig.stored(rig.pack.id()).activeAngleId());
}

TEST(TakeComparison, AReferenceThatFailsToOpenLeavesThePreviousVideoWorking) {
  CompareRig rig;
  PracticeTake::Fields f = rig.saveTake(QStringLiteral("take_1")).fields();
  f.referencePath = rig.library.sourceVideo(QStringLiteral("other reference.mp4"));
  const PracticeTake take(f);
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.seekReference(7000ms));
  fixtures::PlayerScript refusing;
  refusing.initFailure = std::make_exception_ptr(std::runtime_error("cannot decode"));
  rig.scripts.push_back(refusing);

  runTask(state.openTakeComparison(take));
  EXPECT_EQ(state.flashText(), QStringLiteral("打开对照失败，录像仍保留在历史中"));
  EXPECT_FALSE(state.comparedTake());
  EXPECT_EQ(state.primaryPath(), rig.pack.videoPath());
  EXPECT_TRUE(state.primary()->isInitialized());
  EXPECT_EQ(rig.reference().position_, 7000ms);
}

// A take compares without asking for a relocation after its pack's video moved: through
// the relocation itself (which moves the take's reference), or when the file the take
// names is gone for another reason (the pack's current video stands in).
TEST(TakeComparison, ATakeOfAMovedPackVideoComparesAgainstThePacksVideo) {
  for (const bool relocated : {true, false}) {
    SCOPED_TRACE(relocated ? "the pack was relocated" : "the take's reference is gone");
    CompareRig rig;
    PracticeTake take = rig.saveTake(QStringLiteral("take_1"), 1000);
    if (relocated) {
      rig.pack = runTask(rig.library.packs.relocateMainVideo(rig.pack.id(), rig.library.sourceVideo(QStringLiteral("copy.mp4"))));
      take = rig.storedTake(take.id());
      EXPECT_EQ(take.referencePath(), rig.pack.videoPath());
    } else {
      take = runTask(rig.library.takes.update(
          take.copyWith({.referencePath = rig.library.root + QStringLiteral("/pack_videos/gone.mp4")})));
    }
    PracticeScreenState &state = rig.open(rig.pack);
    runTask(state.openTakeComparison(take));
    EXPECT_FALSE(rig.prompts.asked.contains(QStringLiteral("relocate")));
    ASSERT_TRUE(state.comparedTake());
    EXPECT_EQ(state.comparedTake()->id(), take.id());
    EXPECT_EQ(state.primaryPath(), rig.pack.videoPath());
    EXPECT_EQ(state.session().mode(), PracticeMode::compare);
    ASSERT_TRUE(state.comparison());
    EXPECT_EQ(state.comparison()->path(), take.videoPath());
  }
}

// A compared take that cannot be shown does not keep compare mode shut: it says why and
// the right side offers choosing a take, now and on every later press.
TEST(TakeComparison, AComparedTakeThatCannotOpenFallsBackToChoosingATake) {
  struct Case {
    const char *name;
    bool removeFile;
    double takeSpeed;
    const char *message;
  };
  const std::vector<Case> cases{
      {"its file is gone", true, 1.0, "这条录像文件已移动或清理，可从历史删除后重录"},
      {"its speed is refused", false, 0.1, "打开对照失败，录像仍保留在历史中"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CompareRig rig;
    const PracticeTake take = rig.saveTake(QStringLiteral("take_1"), 0, c.takeSpeed);
    rig.pack = rig.store(rig.pack, {.compareListen = QStringLiteral("right"),
                                    .compareTakeId = take.id(),
                                    .compareVideoPath = take.videoPath()});
    if (c.removeFile) ASSERT_TRUE(QFile::remove(take.videoPath()));
    PracticeScreenState &state = rig.open(rig.pack);
    ASSERT_TRUE(state.comparedTake());

    for (int press = 0; press < 2; ++press) {
      runTask(state.setMode(PracticeMode::compare));
      EXPECT_EQ(state.session().mode(), PracticeMode::compare) << "press " << press;
      EXPECT_FALSE(state.comparison());
      EXPECT_FALSE(state.comparedTake());
      EXPECT_EQ(state.compareSourceLabel(), QStringLiteral("未选择录像"));
      EXPECT_EQ(state.compareListen(), CompareListen::left);
      EXPECT_FALSE(state.primary()->muted());
      runTask(state.setMode(PracticeMode::solo));
    }
    EXPECT_EQ(state.flashText(), QString::fromUtf8(c.message));
    for (const QString &notice : rig.prompts.notices) {
      EXPECT_FALSE(notice.startsWith(QStringLiteral("操作未能完成"))) << notice.toStdString();
    }
    const DancePack stored = rig.onDisk(rig.pack.id());
    EXPECT_FALSE(stored.compareTakeId());
    EXPECT_FALSE(stored.compareVideoPath());
    EXPECT_EQ(stored.compareListen(), QStringLiteral("left"));
    // The take itself stays in the history.
    EXPECT_EQ(rig.storedTake(take.id()).id(), take.id());
  }
}

TEST(AngleSwitch, TheRightSideNoLongerMapsTheTakeAfterASwitch) {
  CompareRig rig;
  const PracticeTake take = rig.saveTake(QStringLiteral("take_1"), 2000, 0.5);
  const QString angleVideo = rig.library.sourceVideo(QStringLiteral("side.mp4"));
  rig.pack = rig.store(rig.pack, {.angles = QList<PackAngle>{PackAngle(QStringLiteral("angle_1"), QStringLiteral("侧"), angleVideo)}});
  PracticeScreenState &state = rig.open(rig.pack);
  runTask(state.openTakeComparison(take));
  ASSERT_TRUE(state.comparison());
  ASSERT_EQ(state.comparison()->path(), take.videoPath());

  runTask(state.switchAngle(QStringLiteral("angle_1")));
  EXPECT_EQ(state.primaryPath(), angleVideo);
  EXPECT_FALSE(state.comparedTake());
  EXPECT_FALSE(state.comparison()) << "the take's player is released, not left mapped without the take";
  EXPECT_FALSE(rig.stored(rig.pack.id()).compareTakeId());
  EXPECT_EQ(rig.stored(rig.pack.id()).activeAngleId(), QStringLiteral("angle_1"));
}

}  // namespace
