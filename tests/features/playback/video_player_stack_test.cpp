// The playback stack as the practice screen gets it: the adapter on libmpv, the
// gapless loop engine with its ffmpeg cut and loop audio, and the conversion cache
// with the ffmpeg beside the executable, all on generated videos.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/state_error.h"
#include "features/playback/video_player_backends.h"
#include "core/video_source_rejected.h"
#include "features/practice_screen/transport/playback_coordinator.h"
#include "infrastructure/media/loop_frame_view.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"
#include "ui/widgets/video_frame_widget.h"

using namespace std::chrono_literals;
using fixtures::runTask;

namespace {

class PlaybackStackTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MpvPlayer::setAudioOutput(QStringLiteral("null"));
    // The loop audio goes through SDL's disk driver, which keeps real time.
    qputenv("SDL_AUDIODRIVER", "disk");
    qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  }

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    FfmpegCompatibleVideo::setCacheRoot(dir_.filePath(QStringLiteral("cache")));
  }
  void TearDown() override {
    FfmpegCompatibleVideo::setCacheRoot({});
    FfmpegCompatibleVideo::setFfmpegProgram({});
  }

  QString file(const QString &name) const { return dir_.filePath(name); }

  // Every ffmpeg run of the conversion cache, logged by a wrapper around the real one.
  QStringList conversionRuns() const {
    QFile log(file(QStringLiteral("runs.log")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  void logConversionRuns() {
    const QString wrapper = file(QStringLiteral("ffmpeg"));
    QFile script(wrapper);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    QTextStream(&script) << "#!/bin/sh\necho \"$*\" >> '" << file(QStringLiteral("runs.log")) << "'\nexec '"
                         << FfmpegCompatibleVideo::ffmpegProgram() << "' \"$@\"\n";
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FfmpegCompatibleVideo::setFfmpegProgram(wrapper);
  }

  static bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > timeoutMs) return false;
      fixtures::pumpEvents(5);
    }
    return true;
  }

  QTemporaryDir dir_;
};

// A player that refuses its file, as the platform player does with a format it lacks.
class RefusingPlayer : public PlatformVideoPlayer {
 public:
  QCoro::Task<void> initialize() override {
    throw VideoSourceRejected(QStringLiteral("不支持的格式"));
    co_return;
  }
  bool isInitialized() const override { return false; }
  std::optional<QString> errorDescription() const override { return std::nullopt; }
  QCoro::Task<void> setLooping(bool) override { co_return; }
  QCoro::Task<void> setVolume(double) override { co_return; }
  QCoro::Task<void> setPlaybackSpeed(double) override { co_return; }
  QCoro::Task<void> seekTo(std::chrono::milliseconds) override { co_return; }
  QCoro::Task<void> play() override { co_return; }
  QCoro::Task<void> pause() override { co_return; }
  std::chrono::milliseconds position() const override { return 0ms; }
  QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() override { co_return std::nullopt; }
  std::chrono::milliseconds duration() const override { return 0ms; }
  QSize size() const override { return {}; }
  bool isPlaying() const override { return false; }
  QWidget *createView(bool, QWidget *) override { return nullptr; }
  QCoro::Task<void> dispose() override { co_return; }
};

TEST_F(PlaybackStackTest, TheCoordinatorPlaysARangeThroughTheGaplessLoopAndThePlayerTakesOver) {
  const QString video = file(QStringLiteral("dance.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 4.0, 320, 240, 30, true));
  auto adapter = createVideoPlayerBackend();
  runTask(adapter->open(video));
  int notices = 0;
  QObject::connect(adapter.get(), &MediaPlayerController::changed, [&] { ++notices; });

  // Paused at 800 ms before A = 1000: the clip has a lead-in of 200 ms, then [A, B) repeats.
  runTask(adapter->seek(800ms));
  runTask(adapter->configurePracticeLoop(LoopRange{1000, 1500}));
  std::unique_ptr<QWidget> view(adapter->buildView(false));
  // The range is cut in the background from its set; play pressed once it is cut loops at once.
  ASSERT_TRUE(waitFor([&] { return adapter->loopClipReady(800ms); }, 60000));
  const PlaybackCoordinator coordinator;
  runTask(coordinator.setPlaying(adapter.get(), nullptr, nullptr, PracticeMode::solo, true,
                                 {.shouldContinue = [] { return true; }}));
  ASSERT_NE(adapter->activeLoop(), nullptr) << "the range was not prepared as a loop";
  EXPECT_EQ(adapter->viewRevision(), 1);
  EXPECT_TRUE(adapter->isPlaying());
  EXPECT_FALSE(adapter->controller()->isPlaying());
  EXPECT_NE(view->findChild<LoopFrameView *>(), nullptr) << "the view does not show the loop's frames";

  std::vector<std::int64_t> positions;
  QElapsedTimer clock;
  clock.start();
  notices = 0;
  while (clock.elapsed() < 1500) {
    fixtures::pumpEvents(10);
    positions.push_back(adapter->position().count());
  }
  ASSERT_FALSE(positions.empty());
  EXPECT_GE(*std::min_element(positions.begin(), positions.end()), 800 - 34);
  EXPECT_LT(*std::max_element(positions.begin(), positions.end()), 1500);
  const auto wrap = std::adjacent_find(positions.begin(), positions.end(),
                                       [](std::int64_t a, std::int64_t b) { return b < a; });
  ASSERT_NE(wrap, positions.end()) << "never returned from B to A";
  EXPECT_GE(*std::min_element(wrap + 1, positions.end()), 1000) << "the lead-in played again";
  EXPECT_GT(notices, 0);

  // A new range while the loop plays: the player carries on from the loop's position.
  const auto leftAt = adapter->position();
  runTask(adapter->configurePracticeLoop(LoopRange{2000, 3000}));
  EXPECT_EQ(adapter->activeLoop(), nullptr);
  EXPECT_EQ(adapter->viewRevision(), 2);
  EXPECT_TRUE(adapter->controller()->isPlaying());
  EXPECT_GE(adapter->position(), leftAt - 34ms);
  EXPECT_LT(adapter->position(), leftAt + 500ms);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the replaced view's deleteLater
  EXPECT_EQ(view->findChild<LoopFrameView *>(), nullptr);
  EXPECT_NE(view->findChild<VideoFrameWidget *>(), nullptr);

  // Prepared again from 2500 ms (inside the range); a seek outside its span ends it.
  runTask(coordinator.setPlaying(adapter.get(), nullptr, nullptr, PracticeMode::solo, false));
  runTask(adapter->seek(2500ms));
  ASSERT_TRUE(waitFor([&] { return adapter->loopClipReady(2500ms); }, 60000));
  ASSERT_TRUE(runTask(adapter->preparePracticePlayback(2500ms)));
  EXPECT_EQ(adapter->position(), 2500ms);
  runTask(adapter->seek(3000ms));
  EXPECT_EQ(adapter->activeLoop(), nullptr);
  EXPECT_EQ(adapter->viewRevision(), 4);
  EXPECT_FALSE(adapter->isPlaying());
  EXPECT_LE(std::abs(adapter->position().count() - 3000), 34);
  runTask(adapter->release());
}

// Play pressed right after the range was set: the player plays the first pass while the
// clip is cut, and the loop, ready long before B, plays on from A there without a seek.
TEST_F(PlaybackStackTest, TheFirstPassPlaysOnThePlayerAndTheLoopTakesOverAtB) {
  const QString video = file(QStringLiteral("dance.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 12.0, 320, 240, 30, true));
  auto adapter = createVideoPlayerBackend();
  runTask(adapter->open(video));
  std::unique_ptr<QWidget> view(adapter->buildView(false));
  const LoopRange range{1000, 9000};
  runTask(adapter->seek(1000ms));
  runTask(adapter->configurePracticeLoop(range));
  ASSERT_FALSE(adapter->loopClipReady(1000ms)) << "the cut cannot have ended already";

  const PlaybackCoordinator coordinator;
  runTask(coordinator.setPlaying(adapter.get(), nullptr, nullptr, PracticeMode::solo, true,
                                 {.shouldContinue = [] { return true; }}));
  EXPECT_TRUE(adapter->controller()->isPlaying()) << "play waited for the cut";
  EXPECT_EQ(adapter->activeLoop(), nullptr);
  ASSERT_NE(adapter->waitingLoop(), nullptr);

  std::int64_t before = 0;  // the last position before the wrap
  std::int64_t after = -1;  // the first one after it
  std::int64_t last = adapter->position().count();
  ASSERT_TRUE(waitFor(
      [&] {
        const std::int64_t now = adapter->position().count();
        if (now < last - 2000) {
          before = last;
          after = now;
        }
        last = now;
        return after >= 0 || now > range.endMs + 2000;
      },
      60000));
  ASSERT_GE(after, 0) << "playback ran on past B: the loop was not ready";
  ASSERT_NE(adapter->activeLoop(), nullptr);
  EXPECT_GE(before, range.endMs - 200);
  EXPECT_LT(before, range.endMs + 150) << "the loop took over late";
  EXPECT_GE(after, range.startMs);
  EXPECT_LT(after, range.startMs + 250);
  EXPECT_TRUE(waitFor([&] { return !adapter->controller()->isPlaying(); }, 10000)) << "the player plays on under the loop";
  EXPECT_NE(view->findChild<LoopFrameView *>(), nullptr) << "the view does not show the loop's frames";
  EXPECT_LE(adapter->controller()->position().count(), range.endMs + 500) << "the player was sought";
  runTask(adapter->release());
}

// The platform player refuses the source: the real cache converts it with ffmpeg (the
// wmav2 audio needs the AAC run) and libmpv plays the copy; a second player reuses it.
TEST_F(PlaybackStackTest, ARefusedFileIsConvertedOnceAndTheCopyPlays) {
  const QString source = file(QStringLiteral("dance.wmv"));
  ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2", "-f", "lavfi",
                                   "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:v", "wmv2", "-c:a",
                                   "wmav2", source}));
  logConversionRuns();
  QStringList opened;
  VideoPlayerServices services = defaultVideoPlayerServices();
  services.createPlayer = [&](const QString &path, VideoViewKind kind) -> std::shared_ptr<PlatformVideoPlayer> {
    opened << path;
    if (path == source) return std::make_shared<RefusingPlayer>();
    return std::make_shared<MpvPlayer>(path, kind);
  };

  QFile bytes(source);
  ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
  const QString copy = QDir(runTask(FfmpegCompatibleVideo::directory()))
                           .filePath(QString::fromLatin1(
                                         QCryptographicHash::hash(bytes.readAll(), QCryptographicHash::Sha256).toHex()) +
                                     QStringLiteral(".mp4"));

  VideoPlayerAdapter first(std::nullopt, services);
  runTask(first.open(source));
  EXPECT_EQ(opened, (QStringList{source, copy}));
  ASSERT_EQ(conversionRuns().size(), 2);
  EXPECT_TRUE(conversionRuns()[1].contains(QStringLiteral("-c:a aac")));
  EXPECT_FALSE(first.converting());
  EXPECT_FALSE(first.lastError().has_value());
  ASSERT_NE(dynamic_cast<MpvPlayer *>(first.controller()), nullptr);
  EXPECT_TRUE(first.isInitialized());
  EXPECT_NEAR(double(first.duration().count()), 2000.0, 100.0);
  runTask(first.seek(1000ms));
  EXPECT_LE(std::abs(first.position().count() - 1000), 40);
  runTask(first.play());
  EXPECT_TRUE(waitFor([&] { return first.position() > 1100ms; }, 3000));
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 1);

  VideoPlayerAdapter second(false, services);
  runTask(second.open(source));
  EXPECT_EQ(conversionRuns().size(), 2);
  EXPECT_TRUE(second.isInitialized());
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 2);

  runTask(first.release());
  runTask(second.release());
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 0);
}

// libmpv itself refuses a file without a picture; there is nothing to convert either.
TEST_F(PlaybackStackTest, AFileWithoutAPictureIsRefusedAndItsConversionFails) {
  const QString sound = file(QStringLiteral("song.m4a"));
  ASSERT_TRUE(fixtures::makeAudioOnly(sound, 1.0));
  logConversionRuns();
  auto adapter = createVideoPlayerBackend();
  try {
    runTask(adapter->open(sound));
    ADD_FAILURE() << "a sound file opened";
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("无法生成兼容视频"));
  }
  EXPECT_EQ(conversionRuns().size(), 2);
  EXPECT_FALSE(adapter->converting());
  EXPECT_FALSE(adapter->isInitialized());
  EXPECT_EQ(FfmpegCompatibleVideo::busyCount(), 0);
  runTask(adapter->release());
}

}  // namespace
