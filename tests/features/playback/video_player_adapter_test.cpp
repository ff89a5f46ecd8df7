// The player adapter against a fake platform player, loop engine and conversion.
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "core/state_error.h"
#include "features/playback/playback_fakes.h"
#include "features/playback/player_view.h"
#include "core/video_source_rejected.h"
#include "support/run_task.h"

using namespace std::chrono_literals;
using fixtures::FakeLoop;
using fixtures::FakePlayer;
using fixtures::PlaybackRig;
using fixtures::PlayerScript;
using fixtures::runTask;

namespace {

// Gives each test its own temporary folder with one small file. The adapter refuses missing and
// empty files, so there must be some bytes in it; the fake player never reads them, so they need
// not be a video.
class VideoPlayerAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video_ = dir_.filePath(QStringLiteral("video.mp4"));
    QFile f(video_);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not empty");
  }

  // Runs a task that is expected to fail and hands back its error text.
  template <typename Error, typename T>
  static QString failureOf(QCoro::Task<T> task) {
    // Error is caught first, so the wanted type wins over the general handler. Another exception,
    // or none, is recorded as a test failure and gives an empty string.
    try {
      runTask(std::move(task));
    } catch (const Error &e) {
      return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
      ADD_FAILURE() << "other failure: " << e.what();
      return {};
    }
    ADD_FAILURE() << "no failure";
    return {};
  }

  // Thrown while the original file is opened, this exception sends the adapter to a conversion;
  // thrown for the converted copy, it ends the open.
  static PlayerScript rejecting(const QString &why) {
    PlayerScript script;
    script.initFailure = std::make_exception_ptr(VideoSourceRejected(why));
    return script;
  }

  QTemporaryDir dir_;
  QString video_;
};

TEST_F(VideoPlayerAdapterTest, OpensAndConfiguresThePlayer) {
  PlaybackRig rig;
  runTask(rig.adapter->open(video_));
  ASSERT_EQ(rig.players.size(), 1u);
  // No seek: a new player shows its first frame already.
  EXPECT_EQ(*rig.log, (QStringList{"init " + video_, "looping 0", "volume 0", "speed 1"}));
  EXPECT_TRUE(rig.adapter->isInitialized());
  EXPECT_EQ(rig.players[0]->kind_, VideoViewKind::texture);
  EXPECT_EQ(rig.adapter->duration(), 10000ms);
  EXPECT_DOUBLE_EQ(*rig.adapter->sourceAspectRatio(), 640.0 / 360.0);
  EXPECT_FALSE(rig.adapter->lastError().has_value());
  EXPECT_GT(rig.notices, 0);

  // The constructor argument picks the kind of view: left empty, the player above was made with a
  // texture; with true it is made as a platform view.
  PlaybackRig ghost(true);
  runTask(ghost.adapter->open(video_));
  EXPECT_EQ(ghost.players[0]->kind_, VideoViewKind::platformView);
}

TEST_F(VideoPlayerAdapterTest, OpenFailuresCarryTheirTexts) {
  // Opening for writing creates the file without putting any bytes in it.
  QFile(dir_.filePath("empty.mp4")).open(QIODevice::WriteOnly);
  struct Case {
    const char *name;
    QString path;
    std::optional<PlayerScript> script;
    QString thrown;
    // What lastError() holds afterwards; it can carry a prefix that the thrown text lacks.
    std::optional<QString> ownError;
    bool playerDisposed;
  };
  const QString missing = dir_.filePath("missing.mp4");
  const QString empty = dir_.filePath("empty.mp4");
  // This script and the next one are for the player of the converted copy, in the second table.
  PlayerScript notInitialised;
  notInitialised.becomesInitialized = false;
  PlayerScript reportsError;
  reportsError.errorAfterInit = QStringLiteral("解码器缺失");
  // The error appears only with the speed call, the last step of the configuration, so
  // initialize() and the checks after it have already passed.
  PlayerScript failsAfterSpeed;
  failsAfterSpeed.errorAfterSpeed = QStringLiteral("定位失败");
  const Case cases[] = {
      {"missing file", missing, std::nullopt, "视频文件不存在：" + missing, "视频文件不存在：" + missing, false},
      {"empty file", empty, std::nullopt, "视频文件为空：" + empty, "视频文件为空：" + empty, false},
      // An error after the configuration is not a refusal: no conversion.
      {"error after configuring", video_, failsAfterSpeed, "定位失败", "无法打开视频：Bad state: 定位失败", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    if (c.script) rig.scripts.push_back(*c.script);
    EXPECT_EQ(failureOf<StateError>(rig.adapter->open(c.path)), c.thrown);
    EXPECT_EQ(rig.adapter->lastError(), c.ownError);
    EXPECT_TRUE(rig.conversions.empty());
    EXPECT_GT(rig.notices, 0);
    // Here the player had been opened and configured, so it has to be disposed, and controller()
    // must not lead to it any more.
    if (c.playerDisposed) {
      EXPECT_TRUE(rig.players.at(0)->disposed);
      EXPECT_EQ(rig.adapter->controller(), nullptr);
    }
  }

  // Refusals of the converted copy: each one reaches the caller of open.
  struct Refusal {
    const char *name;
    PlayerScript script;
    QString thrown;
    // False where initialize() itself throws. A player that came back from initialize() and is
    // refused afterwards is disposed.
    bool playerDisposed;
  };
  const Refusal refusals[] = {
      {"initialisation fails", rejecting(QStringLiteral("格式不支持")), "格式不支持", false},
      {"initialisation fails otherwise", [] {
         // A plain runtime_error also reaches the caller as a VideoSourceRejected with its text
         // kept, so it looks the same as a scripted rejection.
         PlayerScript s;
         s.initFailure = std::make_exception_ptr(std::runtime_error("codec"));
         return s;
       }(), "codec", false},
      {"not initialised", notInitialised, "播放器未能打开视频", true},
      {"error description", reportsError, "解码器缺失", true},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.name);
    PlaybackRig rig;
    // The first script refuses the original file and so starts the conversion; the second belongs
    // to the player for the converted copy.
    rig.scripts = {rejecting(QStringLiteral("first")), r.script};
    auto opening = rig.adapter->open(video_);
    // Lets the open run on until it waits for the conversion. Before that there is no conversion
    // object whose result could be completed.
    fixtures::pumpEvents(1);
    ASSERT_EQ(rig.conversions.size(), 1u);
    rig.conversions[0]->result.complete(dir_.filePath("converted.mp4"));
    EXPECT_EQ(failureOf<VideoSourceRejected>(std::move(opening)), r.thrown);
    // The same refusal reads differently in the two places: the caller gets 格式不支持, while
    // lastError() gives 无法打开视频：Bad state: 格式不支持.
    EXPECT_EQ(rig.adapter->lastError(), "无法打开视频：Bad state: " + r.thrown);
    // A refused copy ends the whole attempt, so the conversion is given up and converting() goes
    // back to false.
    EXPECT_TRUE(rig.conversions[0]->cancelled);
    EXPECT_FALSE(rig.adapter->converting());
    EXPECT_EQ(rig.players.at(1)->disposed, r.playerDisposed);
  }
}

TEST_F(VideoPlayerAdapterTest, RefusedFileIsOpenedThroughItsConvertedCopy) {
  PlaybackRig rig;
  // Only one script is queued, so the player for the converted copy gets the defaults and opens.
  rig.scripts = {rejecting(QStringLiteral("不支持的编码"))};
  auto opening = rig.adapter->open(video_);
  fixtures::pumpEvents(1);

  ASSERT_EQ(rig.conversions.size(), 1u);
  EXPECT_TRUE(rig.adapter->converting());
  // While a conversion runs, the refusal does not count as an error yet; the view waits with a
  // text of its own instead.
  EXPECT_FALSE(rig.adapter->lastError().has_value());
  // Built during the conversion and kept, to show that this same widget changes over to the video
  // later.
  std::unique_ptr<QWidget> view(rig.adapter->buildView(false));
  auto *playerView = static_cast<PlayerView *>(view.get());
  EXPECT_EQ(playerView->content(), PlayerView::Content::waiting);
  EXPECT_EQ(playerView->text(), QStringLiteral("正在准备兼容播放…"));

  const QString converted = dir_.filePath("converted.mp4");
  // No file is written at this path: the fake player needs only the name.
  rig.conversions[0]->result.complete(converted);
  runTask(std::move(opening));

  ASSERT_EQ(rig.players.size(), 2u);
  // Skips the entries of the refused player and of the conversion, so the configuration of the
  // second player is compared on its own.
  EXPECT_EQ(rig.log->mid(rig.log->indexOf("init " + converted)),
            (QStringList{"init " + converted, "looping 0", "volume 0", "speed 1"}));
  EXPECT_TRUE(rig.players[0]->disposed);
  EXPECT_EQ(rig.adapter->controller(), rig.players[1].get());
  EXPECT_TRUE(rig.adapter->isInitialized());
  EXPECT_FALSE(rig.adapter->converting());
  EXPECT_FALSE(rig.adapter->lastError().has_value());
  EXPECT_EQ(playerView->content(), PlayerView::Content::video);
  // The attempt stays open while its copy plays; the next open gives it up.
  EXPECT_FALSE(rig.conversions[0]->cancelled);
  runTask(rig.adapter->open(video_));
  EXPECT_TRUE(rig.conversions[0]->cancelled);
}

TEST_F(VideoPlayerAdapterTest, ConversionFailureLeavesNoOwnError) {
  PlaybackRig rig;
  rig.scripts = {rejecting(QStringLiteral("不支持"))};
  auto opening = rig.adapter->open(video_);
  fixtures::pumpEvents(1);
  // The conversion itself fails here, before there is a copy to play. Its text reaches the caller
  // of open unchanged, and no second player is made.
  rig.conversions.at(0)->result.fail(std::make_exception_ptr(StateError(QStringLiteral("无法生成兼容视频"))));
  EXPECT_EQ(failureOf<StateError>(std::move(opening)), QStringLiteral("无法生成兼容视频"));
  EXPECT_TRUE(rig.conversions[0]->cancelled);
  EXPECT_FALSE(rig.adapter->converting());
  EXPECT_EQ(rig.players.size(), 1u);
}

TEST_F(VideoPlayerAdapterTest, ReleasedOrSupersededOpenGivesUpItsConversion) {
  struct Case {
    const char *name;
    std::function<void(PlaybackRig &)> interrupt;
  };
  const Case cases[] = {
      {"release", [](PlaybackRig &rig) { runTask(rig.adapter->release()); }},
      {"cancelPendingOpen", [](PlaybackRig &rig) { rig.adapter->cancelPendingOpen(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    rig.scripts = {rejecting(QStringLiteral("不支持"))};
    auto opening = rig.adapter->open(video_);
    fixtures::pumpEvents(1);
    ASSERT_EQ(rig.conversions.size(), 1u);
    c.interrupt(rig);
    EXPECT_TRUE(rig.conversions[0]->cancelled);
    // The fake's cancel() leaves the result open, so this stands for a copy that arrives too late.
    // The open must still come to an end, with 已取消, and must not make a player for that copy.
    rig.conversions[0]->result.complete(dir_.filePath("converted.mp4"));
    EXPECT_EQ(failureOf<StateError>(std::move(opening)), QStringLiteral("已取消"));
    EXPECT_EQ(rig.players.size(), 1u) << "no player for the converted copy";
  }

  // Cancelled before the player refuses: no conversion starts.
  PlaybackRig rig;
  PlayerScript gated = rejecting(QStringLiteral("不支持"));
  // Holds initialize(), so the cancel below lands before the refusal does.
  gated.initGate = Completion<void>();
  rig.scripts = {gated};
  auto opening = rig.adapter->open(video_);
  fixtures::pumpEvents(1);
  rig.adapter->cancelPendingOpen();
  gated.initGate->complete();
  // The caller gets the refusal itself here and not 已取消, since no conversion had begun.
  EXPECT_EQ(failureOf<VideoSourceRejected>(std::move(opening)), QStringLiteral("不支持"));
  EXPECT_TRUE(rig.conversions.empty());
}

TEST_F(VideoPlayerAdapterTest, LoopIsPreparedOnlyForRangesItCanCut) {
  struct Case {
    std::int64_t a, b, p;
    bool loopable;
  };
  // When p lies before A, the length that counts runs from p and not from A. With A=100000 and
  // B=101000 the range is one second long, yet p=10999 gives 101000 - 10999 = 90001 ms and is
  // refused, while p=11000 gives exactly 90000 and is accepted.
  const Case cases[] = {
      {0, 90000, 0, true},           // exactly 90 s from the start at A
      {0, 90001, 0, false},          // one millisecond more
      {1000, 91000, 1000, true},
      {100000, 101000, 10999, false},  // start 90,001 ms before B, short range
      {100000, 101000, 11000, true},   // start 90,000 ms before B
      {5000, 6000, 6000, false},     // p = B
      {5000, 6000, 5999, true},
      {5000, 6000, 9000, false},     // past B
      {-1, 6000, 0, false},
      {5000, 5000, 5000, false},
      {6000, 5000, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "A=" << c.a << " B=" << c.b << " p=" << c.p);
    PlaybackRig rig;
    runTask(rig.adapter->open(video_));
    runTask(rig.adapter->configurePracticeLoop(LoopRange{c.a, c.b}));
    auto preparing = rig.adapter->preparePracticePlayback(std::chrono::milliseconds(c.p));
    // The loop exists before the task is awaited, because the call runs on until the engine waits
    // at its gate. The gate must be completed before the task is awaited below, or the task would
    // stay open.
    if (c.loopable) {
      ASSERT_EQ(rig.loops.size(), 1u);
      EXPECT_EQ(rig.adapter->preparingLoop(), rig.loops[0].get());
      rig.loops[0]->gate.complete();
    }
    EXPECT_EQ(runTask(std::move(preparing)), c.loopable);
    // A range that cannot be cut makes no engine at all. It is not remembered as failed either;
    // that mark is for preparations that were tried.
    EXPECT_EQ(rig.loops.size(), c.loopable ? 1u : 0u);
    EXPECT_FALSE(rig.adapter->failedLoopRange().has_value());
  }

  // Without a file or without a range nothing is prepared.
  PlaybackRig unopened;
  runTask(unopened.adapter->configurePracticeLoop(LoopRange{0, 1000}));
  EXPECT_FALSE(runTask(unopened.adapter->preparePracticePlayback(0ms)));
  PlaybackRig noRange;
  runTask(noRange.adapter->open(video_));
  EXPECT_FALSE(runTask(noRange.adapter->preparePracticePlayback(0ms)));
  EXPECT_TRUE(unopened.loops.empty() && noRange.loops.empty());
}

class LoopLifeCycleTest : public VideoPlayerAdapterTest {
 protected:
  // An opened adapter with an active loop over [2000, 5000), prepared from 1000.
  FakeLoop &activate(PlaybackRig &rig, LoopRange range = {2000, 5000}, std::chrono::milliseconds start = 1000ms) {
    runTask(rig.adapter->open(video_));
    runTask(rig.adapter->configurePracticeLoop(range));
    auto preparing = rig.adapter->preparePracticePlayback(start);
    // Must come before the wait, since a preparation with a kept clip lasts until its gate is
    // settled. With the defaults the loop's span is then [1000, 5000), although the range begins
    // at 2000.
    rig.loops.back()->gate.complete();
    EXPECT_TRUE(runTask(std::move(preparing)));
    EXPECT_EQ(rig.adapter->activeLoop(), rig.loops.back().get());
    // Drops the entries of opening and preparing, so a test can compare the whole log with the
    // calls that follow.
    rig.log->clear();
    // The rig shares ownership of the loop, so the reference stays usable after the adapter has
    // disposed of it.
    return *rig.loops.back();
  }
};

TEST_F(LoopLifeCycleTest, ActiveLoopPlaysInsteadOfThePlayer) {
  PlaybackRig rig;
  // Speed and sound are set before a file is open: the adapter keeps them and applies them to the
  // loop later.
  runTask(rig.adapter->setSpeed(0.5));
  runTask(rig.adapter->setMuted(false));
  // Opening the file and activating the loop raise the revision by one in total.
  const int revision = rig.adapter->viewRevision();
  FakeLoop &loop = activate(rig);
  EXPECT_EQ(rig.adapter->viewRevision(), revision + 1);
  // The fake's prepare() only logs its rate, so the 0.5 found here comes from a setRate() call.
  EXPECT_DOUBLE_EQ(loop.rate, 0.5);
  EXPECT_FALSE(loop.muted);
  EXPECT_EQ(rig.adapter->preparingLoop(), nullptr);

  std::unique_ptr<QWidget> view(rig.adapter->buildView(true));
  EXPECT_EQ(static_cast<PlayerView *>(view.get())->contentWidget()->objectName(), QStringLiteral("loop mirrored"));

  const int before = rig.notices;
  runTask(rig.adapter->play());
  EXPECT_TRUE(loop.playing());
  EXPECT_TRUE(rig.adapter->isPlaying());
  EXPECT_GT(rig.notices, before) << "the loop's changes reach the listeners";
  // Written straight into the fake without a notification, so both calls below must ask the loop
  // and cannot answer from a stored value.
  loop.position_ = 4321;
  EXPECT_EQ(rig.adapter->position(), 4321ms);
  EXPECT_EQ(runTask(rig.adapter->samplePosition()), 4321ms);
  runTask(rig.adapter->setSpeed(0.75));
  runTask(rig.adapter->setMuted(true));
  EXPECT_DOUBLE_EQ(loop.rate, 0.75);
  EXPECT_TRUE(loop.muted);
  runTask(rig.adapter->pause());
  EXPECT_FALSE(loop.playing());
  // contains() looks for a whole entry, and of the fakes only the player logs this one.
  EXPECT_FALSE(rig.log->contains("pause")) << "the player stays paused under the loop";

  // The same range again: nothing new.
  EXPECT_TRUE(runTask(rig.adapter->preparePracticePlayback(3000ms)));
  EXPECT_EQ(rig.loops.size(), 1u);

  runTask(rig.adapter->release());
  EXPECT_TRUE(loop.disposed);
  EXPECT_EQ(rig.adapter->activeLoop(), nullptr);
}

TEST_F(LoopLifeCycleTest, SeeksInsideTheSpanStayInTheLoop) {
  struct Case {
    std::chrono::milliseconds target;
    bool staysInLoop;
  };
  // The active span is [1000, 5000): it begins at the prepared start and not at A, which is 2000.
  // So 1000 and 4999 are still inside, while 999 and 5000 are just outside.
  const Case cases[] = {{1000ms, true}, {3000ms, true}, {4999ms, true}, {5000ms, false}, {999ms, false}, {8000ms, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target.count());
    PlaybackRig rig;
    FakeLoop &loop = activate(rig);
    // Differs from each target, so the seek that hands over at 2500 can be told from the requested
    // one.
    loop.position_ = 2500;
    runTask(rig.adapter->seek(c.target));
    EXPECT_EQ(rig.adapter->activeLoop() != nullptr, c.staysInLoop);
    EXPECT_EQ(loop.disposed, !c.staysInLoop);
    if (c.staysInLoop) {
      // A seek inside the span goes to the loop alone; the player gets no call.
      EXPECT_EQ(*rig.log, QStringList{QStringLiteral("loop seek %1").arg(c.target.count())});
    } else {
      // Ended without resuming: the player takes the loop's place, then seeks.
      EXPECT_EQ(*rig.log, (QStringList{"seek 2500", QStringLiteral("seek %1").arg(c.target.count())}));
    }
  }
}

TEST_F(LoopLifeCycleTest, NewRangeEndsTheLoopAndThePlayerContinues) {
  PlaybackRig rig;
  FakeLoop &loop = activate(rig);
  runTask(rig.adapter->play());
  // Position and playing state both pass to the player when the loop ends: it seeks to 3333 first
  // and plays after that, so it does not start from its own old position.
  loop.position_ = 3333;
  const int revision = rig.adapter->viewRevision();

  runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
  EXPECT_FALSE(loop.disposed) << "an equal range changes nothing";

  runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 6000}));
  EXPECT_TRUE(loop.disposed);
  EXPECT_EQ(rig.adapter->activeLoop(), nullptr);
  EXPECT_EQ(rig.adapter->viewRevision(), revision + 1);
  EXPECT_EQ(*rig.log, (QStringList{"seek 3333", "play"}));

  // A paused loop hands over without playing.
  PlaybackRig paused;
  FakeLoop &still = activate(paused);
  still.position_ = 2100;
  // Taking the range away ends the loop just as a changed range does.
  runTask(paused.adapter->configurePracticeLoop(std::nullopt));
  EXPECT_EQ(*paused.log, QStringList{"seek 2100"});
}

TEST_F(LoopLifeCycleTest, FailedRangeIsNotTriedAgainUntilTheRangeChanges) {
  PlaybackRig rig;
  runTask(rig.adapter->open(video_));
  runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
  auto preparing = rig.adapter->preparePracticePlayback(2000ms);
  rig.loops.at(0)->gate.fail(std::make_exception_ptr(StateError(QStringLiteral("片段末尾缺少视频帧"))));
  // A failed preparation answers false and does not throw, so the caller needs no handler for it.
  EXPECT_FALSE(runTask(std::move(preparing)));
  EXPECT_TRUE(rig.loops[0]->disposed);
  EXPECT_EQ(rig.adapter->failedLoopRange(), (LoopRange{2000, 5000}));
  EXPECT_EQ(rig.adapter->preparingLoop(), nullptr);

  // Answered from the remembered failure: no second engine is made, so there is no gate to
  // complete either.
  EXPECT_FALSE(runTask(rig.adapter->preparePracticePlayback(2000ms)));
  EXPECT_EQ(rig.loops.size(), 1u);

  // Moving B from 5000 to 4000 makes it another range, which clears the failure and lets the next
  // preparation make a new engine.
  runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 4000}));
  EXPECT_FALSE(rig.adapter->failedLoopRange().has_value());
  auto retry = rig.adapter->preparePracticePlayback(2000ms);
  ASSERT_EQ(rig.loops.size(), 2u);
  rig.loops[1]->gate.complete();
  EXPECT_TRUE(runTask(std::move(retry)));

  // A new file forgets the failure as well.
  PlaybackRig again;
  runTask(again.adapter->open(video_));
  runTask(again.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
  auto first = again.adapter->preparePracticePlayback(2000ms);
  again.loops.at(0)->gate.fail(std::make_exception_ptr(StateError(QStringLiteral("片段音轨无效"))));
  EXPECT_FALSE(runTask(std::move(first)));
  // Opening the same path again is enough to clear the failure, though the range was not set anew.
  runTask(again.adapter->open(video_));
  EXPECT_FALSE(again.adapter->failedLoopRange().has_value());
}

TEST_F(LoopLifeCycleTest, PauseOrSeekDuringPreparationCancelsWithoutMarkingTheRange) {
  struct Case {
    const char *name;
    std::function<void(PlaybackRig &)> interrupt;
    QString playerCall;
  };
  const Case cases[] = {
      {"pause", [](PlaybackRig &rig) { runTask(rig.adapter->pause()); }, "pause"},
      {"seek", [](PlaybackRig &rig) { runTask(rig.adapter->seek(2500ms)); }, "seek 2500"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    runTask(rig.adapter->open(video_));
    runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
    auto preparing = rig.adapter->preparePracticePlayback(2000ms);
    // Cleared here so that the player call looked for below must come from the interruption.
    rig.log->clear();
    // The interruption disposes the loop, which fails its gate, so the preparation ends without
    // the test settling it. That failure must not mark the range, or the retry below would be
    // refused.
    c.interrupt(rig);
    EXPECT_FALSE(runTask(std::move(preparing)));
    EXPECT_TRUE(rig.loops.at(0)->disposed);
    EXPECT_EQ(rig.adapter->preparingLoop(), nullptr);
    EXPECT_EQ(rig.adapter->activeLoop(), nullptr);
    EXPECT_FALSE(rig.adapter->failedLoopRange().has_value());
    EXPECT_TRUE(rig.log->contains(c.playerCall));

    // The range can be prepared again.
    auto retry = rig.adapter->preparePracticePlayback(2000ms);
    ASSERT_EQ(rig.loops.size(), 2u);
    rig.loops[1]->gate.complete();
    EXPECT_TRUE(runTask(std::move(retry)));
  }
}

// A range whose clip is still being cut is not waited for: the player plays its first pass,
// and the loop, prepared at A meanwhile, plays on from A the moment the player reaches B.
TEST_F(LoopLifeCycleTest, AClipStillBeingCutPlaysOnThePlayerAndItsLoopTakesOverAtB) {
  struct Case {
    const char *name;
    bool screenAsks;  // the screen's tick finds B before the player's own change does
  };
  for (const Case &c : {Case{"the player's change", false}, Case{"the screen's tick", true}}) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    // Sends preparation down its other path: the call answers false at once, and the loop goes on
    // preparing as waitingLoop().
    rig.clipKept = false;
    runTask(rig.adapter->open(video_));
    runTask(rig.adapter->setSpeed(0.75));
    runTask(rig.adapter->setMuted(false));
    runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
    FakePlayer &player = *rig.players.at(0);
    // The player starts its first pass at 1500, before A, but the loop is prepared from 2000,
    // since it is needed only once that pass is over.
    player.position_ = 1500ms;
    rig.log->clear();

    EXPECT_FALSE(runTask(rig.adapter->preparePracticePlayback(1500ms))) << "play does not wait for the cut";
    ASSERT_EQ(rig.loops.size(), 1u);
    FakeLoop &loop = *rig.loops[0];
    EXPECT_EQ(rig.adapter->waitingLoop(), &loop);
    EXPECT_EQ(rig.adapter->preparingLoop(), nullptr) << "the play button shows pause, not a preparation";
    EXPECT_EQ(rig.log->first(), QStringLiteral("loop prepare %1 2000 0 0.75").arg(video_)) << "prepared at A";
    runTask(rig.adapter->play());
    EXPECT_TRUE(rig.adapter->isPlaying());

    // B before the loop is ready: the screen sends the player back itself.
    player.position_ = 5000ms;
    // The player is at B, but the gate is still open, so there is no loop ready to take over and
    // the answer is false.
    EXPECT_FALSE(rig.adapter->handOverAtEnd());
    // Moved back below B before the loop becomes ready, so that being ready and reaching B are
    // checked apart.
    player.position_ = 4900ms;
    loop.gate.complete(true);
    EXPECT_TRUE(rig.adapter->waitingLoopReady());
    EXPECT_EQ(rig.adapter->activeLoop(), nullptr) << "no take-over before B";
    runTask(rig.adapter->seek(4950ms));
    EXPECT_EQ(rig.adapter->waitingLoop(), &loop) << "a seek while the first pass plays keeps the loop waiting";

    const int revision = rig.adapter->viewRevision();
    rig.log->clear();
    // Writing the field notifies nobody; the take-over starts from the call or the signal that
    // follows.
    player.position_ = 5000ms;
    if (c.screenAsks) {
      EXPECT_TRUE(rig.adapter->handOverAtEnd());
    } else {
      emit player.changed();
    }
    EXPECT_EQ(rig.adapter->activeLoop(), &loop);
    EXPECT_EQ(rig.adapter->waitingLoop(), nullptr);
    EXPECT_TRUE(loop.playing());
    EXPECT_DOUBLE_EQ(loop.rate, 0.75);
    EXPECT_FALSE(loop.muted);
    // The player stands at 5000 and the loop was prepared at 2000, so this value shows that the
    // adapter now reads the loop.
    EXPECT_EQ(rig.adapter->position(), 2000ms) << "on from A";
    EXPECT_EQ(rig.adapter->viewRevision(), revision + 1) << "the view shows the loop's frames";
    EXPECT_EQ(*rig.log, QStringList{"pause"}) << "the player stops under the loop, without a seek";
    // The loop is active and no longer waiting, so asking again at B finds nothing to hand over.
    EXPECT_FALSE(rig.adapter->handOverAtEnd());
    EXPECT_TRUE(rig.adapter->isPlaying());
    runTask(rig.adapter->release());
  }
}

TEST_F(LoopLifeCycleTest, AWaitingLoopGoesWithAPauseARangeChangeOrItsFailure) {
  struct Case {
    const char *name;
    std::function<void(PlaybackRig &)> interrupt;
    // True only for a loop that fails by itself. One that is dropped by another call also has its
    // gate failed by dispose(), but that must not count against the range.
    bool marksTheRange;
  };
  const Case cases[] = {
      {"pause", [](PlaybackRig &rig) { runTask(rig.adapter->pause()); }, false},
      {"new range", [](PlaybackRig &rig) { runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 6000})); }, false},
      {"followers start", [](PlaybackRig &rig) { runTask(rig.adapter->endComparisonPlayback()); }, false},
      {"cut fails",
       [](PlaybackRig &rig) {
         rig.loops.at(0)->gate.fail(std::make_exception_ptr(StateError(QStringLiteral("片段末尾缺少视频帧"))), true);
       },
       true},
      {"no sound output at B",
       [](PlaybackRig &rig) {
         // The clip is ready, but the loop throws when it is started, so the failure shows only at
         // B. handOverAtEnd() then answers false and lets no exception out.
         rig.loops.at(0)->playFailure = std::make_exception_ptr(StateError(QStringLiteral("循环启动失败")));
         rig.loops.at(0)->gate.complete(true);
         rig.players.at(0)->position_ = 5000ms;
         EXPECT_FALSE(rig.adapter->handOverAtEnd());
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackRig rig;
    rig.clipKept = false;
    runTask(rig.adapter->open(video_));
    runTask(rig.adapter->configurePracticeLoop(LoopRange{2000, 5000}));
    EXPECT_FALSE(runTask(rig.adapter->preparePracticePlayback(2000ms)));
    runTask(rig.adapter->play());
    c.interrupt(rig);
    EXPECT_TRUE(rig.loops.at(0)->disposed);
    EXPECT_EQ(rig.adapter->waitingLoop(), nullptr);
    EXPECT_EQ(rig.adapter->activeLoop(), nullptr);
    EXPECT_EQ(rig.adapter->failedLoopRange().has_value(), c.marksTheRange);
    // With the loop gone, the player reaching B has nothing to hand over to.
    rig.players.at(0)->position_ = 5000ms;
    EXPECT_FALSE(rig.adapter->handOverAtEnd());
  }
}

TEST_F(VideoPlayerAdapterTest, OnlyTheLatestSpeedChangeNotifies) {
  PlaybackRig rig;
  runTask(rig.adapter->open(video_));
  // Set after the open, which sets the speed as well and would otherwise wait at this gate.
  rig.players[0]->speedGate = Completion<void>();
  auto first = rig.adapter->setSpeed(0.5);
  auto second = rig.adapter->setSpeed(0.75);
  // Counted once both changes are under way, so the difference shows only what their completion
  // causes: one notice for 0.75 and none for the overtaken 0.5.
  const int before = rig.notices;
  rig.players[0]->speedGate->complete();
  runTask(std::move(first));
  runTask(std::move(second));
  EXPECT_EQ(rig.notices, before + 1);
  EXPECT_DOUBLE_EQ(rig.adapter->speed(), 0.75);
}

// A refused speed is not kept, so it cannot fail the next open.
TEST_F(VideoPlayerAdapterTest, RefusedSpeedLeavesTheStoredSpeed) {
  PlaybackRig rig;
  runTask(rig.adapter->open(video_));
  runTask(rig.adapter->setSpeed(0.75));
  // Zero, a negative value, not a number and a value that is too high. The caller gets the error
  // for each, and 0.75 stays in place.
  for (double speed : {0.0, -1.0, std::nan(""), 5.5}) {
    SCOPED_TRACE(speed);
    EXPECT_THAT(failureOf<StateError>(rig.adapter->setSpeed(speed)).toStdString(),
                ::testing::StartsWith("不支持的播放速度"));
    EXPECT_DOUBLE_EQ(rig.adapter->speed(), 0.75);
  }
  rig.log->clear();
  // The new player is configured from the stored speed, so a refused value kept there would show
  // up here.
  runTask(rig.adapter->open(video_));
  EXPECT_TRUE(rig.log->contains(QStringLiteral("speed 0.75")));
}

TEST_F(VideoPlayerAdapterTest, ViewFollowsTheAdapter) {
  PlaybackRig rig;
  // Built before a file is open and kept to the end, so each state below is reached by the same
  // widget. Declared after the rig, it is destroyed before the adapter it follows.
  std::unique_ptr<QWidget> widget(rig.adapter->buildView(true));
  auto *view = static_cast<PlayerView *>(widget.get());
  EXPECT_EQ(view->content(), PlayerView::Content::waiting);
  EXPECT_EQ(view->text(), QStringLiteral("加载中…"));

  const QString missing = dir_.filePath("gone.mp4");
  EXPECT_THROW(runTask(rig.adapter->open(missing)), StateError);
  EXPECT_EQ(view->content(), PlayerView::Content::error);
  EXPECT_EQ(view->text(), "视频文件不存在：" + missing);

  // Zoom and translucency set before the video appears reach its picture.
  view->setContentTransform(QTransform::fromScale(2, 2));
  view->setContentOpacity(0.4);
  runTask(rig.adapter->open(video_));
  EXPECT_EQ(view->content(), PlayerView::Content::video);
  EXPECT_EQ(view->contentWidget()->objectName(), QStringLiteral("video mirrored"));
  // The cast works because the fake player hands out a real VideoFrameWidget, whose opacity and
  // transform can be read back.
  auto *picture = qobject_cast<VideoFrameWidget *>(view->contentWidget());
  ASSERT_NE(picture, nullptr);
  EXPECT_DOUBLE_EQ(picture->opacity(), 0.4);
  EXPECT_EQ(picture->contentTransform(), QTransform::fromScale(2, 2));
  QWidget *shown = view->contentWidget();
  // A speed change notifies too, but it must not make the view build its picture again.
  runTask(rig.adapter->setSpeed(0.5));
  EXPECT_EQ(view->contentWidget(), shown) << "the same player keeps its video widget";

  runTask(rig.adapter->release());
  EXPECT_EQ(rig.adapter->controller(), nullptr);
  EXPECT_TRUE(rig.players[0]->disposed);
  // Released: the player's late changes no longer reach anyone.
  const int notices = rig.notices;
  emit rig.players[0]->changed();
  EXPECT_EQ(rig.notices, notices);
}

TEST_F(VideoPlayerAdapterTest, FixedAnswersOfThisPlatform) {
  PlaybackRig rig;
  runTask(rig.adapter->open(video_));
  rig.players[0]->position_ = 1234ms;
  EXPECT_EQ(runTask(rig.adapter->capturePausedPosition()), 1234ms);
  EXPECT_EQ(runTask(rig.adapter->samplePosition()), 1234ms) << "no fresh answer: the known position";
  rig.players[0]->freshPosition = 1300ms;
  EXPECT_EQ(runTask(rig.adapter->samplePosition()), 1300ms);
  // With a file open, the alignment is still empty and the comparison calls still answer false.
  // tryLoopRestart() answers false although its callback returns true.
  EXPECT_FALSE(runTask(rig.adapter->captureRecordingAlignment()).has_value());
  EXPECT_FALSE(runTask(rig.adapter->prepareComparisonPlayback(nullptr, 0ms)));
  EXPECT_FALSE(runTask(rig.adapter->synchronizeStart(true, 0ms)));
  EXPECT_FALSE(runTask(rig.adapter->tryLoopRestart([] { return true; })));
}

}  // namespace

namespace {

// A reopened file gets a new platform player; when it is made where the old one was (the
// allocator hands the freed memory back), the view still shows the new one's frames.
TEST(PlayerViewReopen, ANewPlayerAtTheOldOnesAddressGetsANewView) {
  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("video.mp4"));
  {
    // The enclosing braces close the file, so its bytes are written out before the adapter checks
    // for an empty one.
    QFile f(video);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not empty");
  }
  auto log = std::make_shared<QStringList>();
  // One fixed, suitably aligned place for each player made here, so the address is the same by
  // construction and not by luck. PlaybackRig would not do, because it keeps its old players
  // alive.
  alignas(fixtures::FakePlayer) static unsigned char slot[sizeof(fixtures::FakePlayer)];
  VideoPlayerServices services;
  services.createPlayer = [log](const QString &path, VideoViewKind kind) {
    // The previous player must be destroyed before a new one is constructed in the slot, so the
    // adapter has to drop its last reference before it asks for another player.
    auto *player = new (slot) fixtures::FakePlayer(path, kind, PlayerScript{}, log);
    // The memory is static, so the deleter runs the destructor and frees nothing.
    return std::shared_ptr<PlatformVideoPlayer>(player, [](PlatformVideoPlayer *p) { p->~PlatformVideoPlayer(); });
  };
  VideoPlayerAdapter adapter(std::nullopt, services);
  PlayerView view(&adapter, false);
  runTask(adapter.open(video));
  ASSERT_EQ(view.content(), PlayerView::Content::video);
  // A QPointer turns null when its widget is deleted, so the old view can be compared later
  // without a dangling pointer.
  QPointer<QWidget> first = view.contentWidget();

  runTask(adapter.open(video));
  // Confirms that the second player sits at the first one's address; without that the checks below
  // would not cover the case. A view that compared player addresses alone would see no change
  // here.
  ASSERT_EQ(static_cast<void *>(adapter.controller()), static_cast<void *>(slot));
  QCoreApplication::processEvents();
  EXPECT_EQ(view.content(), PlayerView::Content::video);
  EXPECT_TRUE(view.contentWidget());
  // Two outcomes pass: the old widget has been deleted, or it still exists but is not the one
  // shown. The null check comes first because a new widget may itself be made at the old one's
  // address.
  EXPECT_TRUE(first.isNull() || view.contentWidget() != first.data()) << "the gone player's view is still shown";
  runTask(adapter.release());
}

}  // namespace
