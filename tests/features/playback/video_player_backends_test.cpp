// The three player factories, each opening a real generated video through libmpv.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "features/playback/video_player_backends.h"
#include "infrastructure/media/mpv_player.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

using namespace std::chrono_literals;
using fixtures::runTask;

namespace {

// Runs one shared script against the adapter from each of the three factories: open, seek, change
// speed, play, pause, release. The table holds only what differs between them, the platform-view
// preference and the view kind the player ends up with. The null audio output is set before any
// player exists, so playback needs no sound device.
TEST(VideoPlayerBackendsTest, EachFactoryPlaysALocalVideo) {
  MpvPlayer::setAudioOutput(QStringLiteral("null"));
  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("clip.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 2.0, 320, 240, 30, true));

  struct Case {
    const char *name;
    std::unique_ptr<VideoPlayerAdapter> (*factory)();
    // Unset and false both end in a texture view here, so only the preferPlatformView() check
    // tells them apart.
    std::optional<bool> preferPlatformView;
    VideoViewKind kind;
  };
  const Case cases[] = {
      {"reference", &createVideoPlayerBackend, std::nullopt, VideoViewKind::texture},
      {"comparison", &createCompareVideoPlayerBackend, false, VideoViewKind::texture},
      {"ghost", &createGhostVideoPlayerBackend, true, VideoViewKind::platformView},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto adapter = c.factory();
    EXPECT_EQ(adapter->preferPlatformView(), c.preferPlatformView);
    runTask(adapter->open(video));
    // Borrowed from the adapter: not to be used after release(), when controller() turns null.
    auto *player = dynamic_cast<MpvPlayer *>(adapter->controller());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->viewKind(), c.kind);
    EXPECT_TRUE(adapter->isInitialized());
    EXPECT_FALSE(adapter->lastError().has_value());
    EXPECT_NEAR(double(adapter->duration().count()), 2000.0, 60.0);
    EXPECT_DOUBLE_EQ(*adapter->sourceAspectRatio(), 320.0 / 240.0);

    runTask(adapter->seek(1200ms));
    // A seek may land up to 34 ms to either side, so 1166 to 1234 passes.
    EXPECT_LE(std::abs(adapter->position().count() - 1200), 34);
    runTask(adapter->setSpeed(0.5));
    EXPECT_DOUBLE_EQ(player->playbackSpeed(), 0.5);
    runTask(adapter->play());
    EXPECT_TRUE(adapter->isPlaying());
    runTask(adapter->pause());
    EXPECT_FALSE(adapter->isPlaying());
    runTask(adapter->release());
    EXPECT_EQ(adapter->controller(), nullptr);
  }
}

}  // namespace
