// The practice screen's state on the real stack: the pack repository on disk, libmpv
// (no audio device) and the gapless loop with its ffmpeg cut and SDL's disk driver, on
// a generated video.
#include <algorithm>
#include <vector>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "features/playback/video_player_backends.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "practice_screen_fixture.h"
#include "support/media_fixtures.h"

using namespace std::chrono_literals;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

class PracticeScreenStackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MpvPlayer::setAudioOutput(QStringLiteral("null"));
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  }
  void SetUp() override { FfmpegCompatibleVideo::setCacheRoot(library.dir.filePath(QStringLiteral("cache"))); }
  void TearDown() override { FfmpegCompatibleVideo::setCacheRoot({}); }

  std::unique_ptr<PracticeScreenState> makeState(LocalPackRepository &packs, const QString &id, bool resume) {
    PracticeScreenDependencies deps;
    deps.packs = &packs;
    deps.takes = &library.takes;
    deps.picker = library.picker;
    deps.prompts = &prompts;
    deps.playerFactory = [] { return createVideoPlayerBackend(); };
    deps.comparePlayerFactory = [] { return createCompareVideoPlayerBackend(); };
    deps.pop = [this] { ++pops; };
    return std::make_unique<PracticeScreenState>(id, resume, std::move(deps));
  }

  fixtures::LibraryRig library;
  fixtures::QueuePrompts prompts;
  int pops = 0;
};

// Grainy footage makes the biggest clips: 45 s of it at the best quality would be three
// times the budget, so the cut picks a quality that fits, in the background once the range
// is set, and the first return from B to A is gapless.
TEST_F(PracticeScreenStackTest, AGrainySectionOfFortyFiveSecondsLoopsWithoutASeek) {
  const QString video = library.dir.filePath(QStringLiteral("grain.mp4"));
  ASSERT_TRUE(fixtures::runFfmpeg(
      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("testsrc2=size=640x360:rate=30:duration=48,noise=alls=40:allf=t"), QStringLiteral("-f"),
       QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:sample_rate=48000:duration=48"),
       QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
       QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"),
       QStringLiteral("-shortest"), video}));
  runTask(library.packs.load());
  const DancePack pack = runTask(library.packs.importVideo(video, QStringLiteral("颗粒")));

  auto state = makeState(library.packs, pack.id(), false);
  runTask(state->bootstrap());
  ASSERT_TRUE(state->ready()) << state->openError().value_or(QString()).toStdString();
  runTask(state->seekReference(1000ms));
  runTask(state->markA());
  runTask(state->seekReference(46000ms));
  runTask(state->markB());
  const LoopRange range{1000, 46000};
  ASSERT_EQ(state->activeLoopRange(), range);
  // Paused: the range reaches the player, which starts cutting it at once.
  ASSERT_TRUE(waitUntil([&] { return state->primary()->loopRange() == range; }));
  EXPECT_TRUE(state->primary()->warmingUpLoop());

  runTask(state->seekReference(1000ms));
  ASSERT_TRUE(waitUntil([&] { return state->primary()->loopClipReady(1000ms); }, 240000)) << "the cut did not end";
  runTask(state->togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state->primary()->activeLoop() != nullptr && state->playing(); }, 20000))
      << "the range did not play as a gapless loop: " << state->flashText().value_or(QString()).toStdString();
  PracticeLoopEngine *loop = state->primary()->activeLoop();
  // Close to B inside the loop, then across the wrap.
  runTask(state->seekReference(44500ms));
  std::int64_t last = state->positionMs();
  bool wrapped = false;
  bool returned = false;
  ASSERT_TRUE(waitUntil(
      [&] {
        const std::int64_t now = state->positionMs();
        wrapped = wrapped || now < last - 20000;
        last = now;
        returned = returned || state->loopReturning();
        return wrapped && now >= 1200;
      },
      60000))
      << "the position never went back to A";
  EXPECT_FALSE(returned) << "the screen seeked back itself instead of the gapless loop";
  EXPECT_EQ(state->primary()->activeLoop(), loop);
  EXPECT_EQ(state->primary()->failedLoopRange(), std::nullopt);
  runTask(state->leave());
}

TEST_F(PracticeScreenStackTest, ASlowedLoopWrapsWithoutASeekAndComesBackTomorrow) {
  const QString video = library.dir.filePath(QStringLiteral("dance.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 4.0, 320, 240, 30, true));
  runTask(library.packs.load());
  const DancePack pack = runTask(library.packs.importVideo(video, QStringLiteral("舞段")));

  auto state = makeState(library.packs, pack.id(), false);
  runTask(state->bootstrap());
  ASSERT_TRUE(state->ready()) << state->openError().value_or(QString()).toStdString();
  runTask(state->setSpeed(0.75));
  runTask(state->seekReference(1000ms));
  runTask(state->markA());
  runTask(state->seekReference(2000ms));
  runTask(state->markB());
  ASSERT_EQ(state->activeLoopRange(), (LoopRange{1000, 2000}));
  ASSERT_TRUE(waitUntil([&] {
    return state->primary()->loopRange() == LoopRange{1000, 2000};
  })) << "the tick did not hand the range to the player";
  ASSERT_TRUE(waitUntil([&] { return state->primary()->loopClipReady(1000ms); }, 60000)) << "the cut did not end";

  runTask(state->togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state->primary()->activeLoop() != nullptr && state->playing(); }, 20000))
      << "the range did not play as a gapless loop";
  std::vector<std::int64_t> positions;
  std::vector<std::int64_t> times;
  bool returned = false;
  QElapsedTimer clock;
  clock.start();
  // One pass of the 1 s range takes 1.33 s at 0.75x.
  while (clock.elapsed() < 3500) {
    fixtures::pumpEvents(10);
    positions.push_back(state->positionMs());
    times.push_back(clock.elapsed());
    returned = returned || state->loopReturning();
  }
  int wraps = 0;
  for (std::size_t i = 1; i < positions.size(); ++i) {
    if (positions[i] >= positions[i - 1]) continue;
    ++wraps;
    // Straight on from B to A: the media time covered across the wrap matches the time
    // that passed (at 0.75x), so no seek stalled or skipped anything.
    const std::int64_t covered = (2000 - positions[i - 1]) + (positions[i] - 1000);
    const std::int64_t passed = times[i] - times[i - 1];
    EXPECT_LE(covered, passed * 3 / 4 + 120) << "a gap at the wrap";
    EXPECT_GE(positions[i], 1000 - 34) << "the lead-in played again";
  }
  EXPECT_GE(wraps, 2);
  EXPECT_LT(*std::max_element(positions.begin(), positions.end()), 2000);
  EXPECT_FALSE(returned) << "the screen jumped back itself instead of the gapless loop";
  EXPECT_NE(state->primary()->activeLoop(), nullptr);

  runTask(state->leave());
  EXPECT_EQ(pops, 1);
  // The loop plays on until the page goes; its final save writes where it stood then.
  const std::int64_t leftAt = state->positionMs();
  state.reset();
  ASSERT_TRUE(library.packs.waitForPendingWrites(10s));
  EXPECT_GE(leftAt, 1000);
  EXPECT_LT(leftAt, 2000);

  // The next day: a new run reads the index from disk.
  LocalPackRepository tomorrow(library.covers, library.root);
  runTask(tomorrow.load());
  auto again = makeState(tomorrow, pack.id(), true);
  runTask(again->bootstrap());
  ASSERT_TRUE(again->ready());
  EXPECT_NEAR(double(again->positionMs()), double(leftAt), 40.0);
  EXPECT_DOUBLE_EQ(again->referenceSpeed(), 0.75);
  EXPECT_EQ(again->session().loopMode(), PracticeLoopMode::ab);
  EXPECT_EQ(again->activeLoopRange(), (LoopRange{1000, 2000}));
  EXPECT_EQ(again->session().slotId(), pack.practiceSlots().first().id());
  EXPECT_EQ(again->currentSlot()->aMs(), 1000);
  EXPECT_EQ(again->currentSlot()->bMs(), 2000);
  EXPECT_EQ(again->currentSlot()->speed(), 0.75);
  again.reset();
  ASSERT_TRUE(tomorrow.waitForPendingWrites(10s));
}

}  // namespace
