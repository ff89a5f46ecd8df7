// The comparison, the ghost and the angle switch on real libmpv players over videos
// generated with ffmpeg: what the dancer sees happens on the real clock.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "features/playback/video_player_adapter.h"
#include "features/playback/video_player_backends.h"
#include "infrastructure/media/mpv_player.h"
#include "support/media_fixtures.h"
#include "practice_screen_fixture.h"

using namespace std::chrono_literals;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

class RealPlayers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { MpvPlayer::setAudioOutput(QStringLiteral("null")); }

  // A 30 fps testsrc2 clip of the library, imported as a pack.
  DancePack importClip(const QString &name, double seconds) {
    const QString source = rig_.dir.filePath(name + QStringLiteral(".mp4"));
    EXPECT_TRUE(fixtures::makeVideo(source, seconds, 320, 240, 30, true));
    return runTask(rig_.packs.importVideo(source, name));
  }

  QString makeClip(const QString &name, double seconds) {
    const QString path = rig_.dir.filePath(name + QStringLiteral(".mp4"));
    EXPECT_TRUE(fixtures::makeVideo(path, seconds, 320, 240, 30, true));
    return path;
  }

  PracticeScreenState &open(const DancePack &pack) {
    PracticeScreenDependencies deps;
    deps.packs = &rig_.packs;
    deps.takes = &rig_.takes;
    deps.picker = rig_.picker;
    deps.prompts = &prompts_;
    deps.playerFactory = [] { return createVideoPlayerBackend(); };
    deps.comparePlayerFactory = [] { return createCompareVideoPlayerBackend(); };
    deps.ghostPlayerFactory = [] { return createGhostVideoPlayerBackend(); };
    deps.pop = [] {};
    deps.isEditingText = [] { return false; };
    state_ = std::make_unique<PracticeScreenState>(pack.id(), false, std::move(deps));
    runTask(state_->bootstrap());
    EXPECT_TRUE(state_->ready());
    return *state_;
  }

  void TearDown() override {
    if (state_) {
      state_->dispose();
      runTask(state_->drainWrites());
      // The players' release runs detached; give it the event loop.
      fixtures::pumpEvents(200);
      state_.reset();
    }
  }

  static std::int64_t gap(const VideoPlayerAdapter &follower, std::int64_t expectedMs) {
    return std::llabs(follower.position().count() - expectedMs);
  }

  fixtures::LibraryRig rig_;
  fixtures::QueuePrompts prompts_;
  std::unique_ptr<PracticeScreenState> state_;
};

TEST_F(RealPlayers, TwoPlayersOfOneClipAtThreeQuarterSpeedStayWithin120Ms) {
  const DancePack pack = importClip(QStringLiteral("Clip"), 30);
  PracticeScreenState &state = open(pack);
  runTask(state.clearCompareVideo());
  runTask(state.setMode(PracticeMode::compare));
  ASSERT_TRUE(state.comparison());
  runTask(state.setSpeed(0.75));
  runTask(state.togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state.playing() && state.comparison()->isPlaying(); }, 10000));
  ASSERT_DOUBLE_EQ(state.comparison()->speed(), 0.75);

  // The drift on the players' own clocks: the reference's read before and after the
  // follower's, so the time a loaded machine takes between the reads does not count.
  const auto liveDrift = [&] {
    const std::int64_t before = runTask(state.primary()->samplePosition()).count();
    const std::int64_t follower = runTask(state.comparison()->samplePosition()).count();
    const std::int64_t after = runTask(state.primary()->samplePosition()).count();
    return std::llabs(2 * follower - before - after) / 2;
  };

  // Knock the right player 600 ms off: the tick brings it back. The waits read the clocks
  // themselves (a seek takes effect a little later than it is asked for), and the first
  // correction may land behind by the seek's own time, which the next one makes up.
  ASSERT_TRUE(waitUntil([&] { return state.positionMs() > 1000; }, 10000));
  runTask(state.comparison()->seek(std::chrono::milliseconds(state.positionMs() + 600)));
  // Back in step: 20 reference changes in a row within 120 ms, longer than one
  // correction interval, so a first landing short of the mark has been made up.
  int inStep = 0;
  bool reading = false;
  {
    QObject settle;
    QObject::connect(state.primary(), &MediaPlayerController::changed, &settle, [&] {
      if (reading || inStep >= 20 || !state.primary()->isPlaying() || !state.comparison()) return;
      reading = true;
      inStep = liveDrift() <= 120 ? inStep + 1 : 0;
      reading = false;
    });
    ASSERT_TRUE(waitUntil([&] { return inStep >= 20; }, 20000)) << inStep;
  }

  // Then 200 samples of the live drift, one at each change the reference reports while
  // both play. A stray sample may still fall past 120 ms while a correction lands.
  constexpr int kSamples = 200;
  int samples = 0;
  int within = 0;
  std::int64_t worst = 0;
  bool sampling = false;
  QObject probe;
  QObject::connect(state.primary(), &MediaPlayerController::changed, &probe, [&] {
    if (sampling || samples >= kSamples || !state.primary()->isPlaying() || !state.comparison()) return;
    sampling = true;
    const std::int64_t drift = liveDrift();
    sampling = false;
    ++samples;
    within += drift <= 120 ? 1 : 0;
    worst = std::max(worst, drift);
  });
  ASSERT_TRUE(waitUntil([&] { return samples >= kSamples; }, 120000)) << samples << " samples";
  EXPECT_GE(within * 100, samples * 95) << "worst drift " << worst << " ms over " << samples << " samples";
  EXPECT_TRUE(waitUntil([&] { return gap(*state.comparison(), state.positionMs()) <= 120; }, 10000));
}

TEST_F(RealPlayers, TheGhostOverTheReferenceFollowsAnOffsetChange) {
  const DancePack imported = importClip(QStringLiteral("Clip"), 20);
  const QString recording = makeClip(QStringLiteral("recording"), 20);
  runTask(rig_.packs.upsert(imported.copyWith({.lastFollowRecordingPath = recording})));
  PracticeScreenState &state = open(*rig_.packs.byId(imported.id()));
  runTask(state.seekReference(5000ms));
  runTask(state.toggleGhost());
  ASSERT_TRUE(state.ghostOn());
  ASSERT_TRUE(state.ghost());

  runTask(state.applyGhostOffset(1.0));
  EXPECT_TRUE(waitUntil([&] { return gap(*state.ghost(), state.positionMs() + 1000) <= 120; }, 5000))
      << state.ghost()->position().count() << " vs " << state.positionMs();

  runTask(state.togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state.playing() && state.ghost()->isPlaying(); }, 10000));
  runTask(state.applyGhostOffset(-0.5));
  const std::int64_t from = state.positionMs();
  ASSERT_TRUE(waitUntil([&] { return state.positionMs() > from + 1000; }, 10000));
  EXPECT_TRUE(waitUntil([&] { return gap(*state.ghost(), state.positionMs() - 500) <= 120; }, 5000))
      << state.ghost()->position().count() << " vs " << state.positionMs();
  EXPECT_TRUE(state.ghost()->isPlaying());
}

TEST_F(RealPlayers, AnAngleSwitchKeepsPositionSpeedMuteAndPlaying) {
  const DancePack imported = importClip(QStringLiteral("Clip"), 30);
  const DancePack withAngle = runTask(rig_.packs.attachAngle(QStringLiteral("侧"), imported.id(), makeClip(QStringLiteral("side"), 30)));
  PracticeScreenState &state = open(withAngle);
  runTask(state.seekReference(12300ms));
  runTask(state.setSpeed(0.75));
  runTask(state.toggleSound());
  ASSERT_TRUE(state.primary()->muted());
  runTask(state.togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state.playing(); }, 10000));

  const std::int64_t before = state.positionMs();
  runTask(state.switchAngle(withAngle.angles().front().id()));
  EXPECT_EQ(state.primaryPath(), withAngle.angles().front().videoPath());
  EXPECT_EQ(state.primary()->path(), withAngle.angles().front().videoPath());
  EXPECT_EQ(state.pack()->activeAngleId(), withAngle.angles().front().id());
  EXPECT_TRUE(waitUntil([&] { return state.playing(); }, 10000));
  EXPECT_GE(state.positionMs(), before - 100);
  EXPECT_LE(state.positionMs(), before + 3000);
  EXPECT_DOUBLE_EQ(state.referenceSpeed(), 0.75);
  EXPECT_TRUE(state.primary()->muted());
  EXPECT_EQ(rig_.packs.byId(imported.id())->activeAngleId(), withAngle.angles().front().id());
  auto *mpv = dynamic_cast<MpvPlayer *>(state.primary()->controller());
  ASSERT_TRUE(mpv);
  EXPECT_TRUE(waitUntil([&] { return mpv->renderedFrames() > 2; }, 5000)) << "the new video's frames arrive";
}

}  // namespace
