// The libmpv playback component on real generated videos, without sound output.
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <gtest/gtest.h>

#include "core/state_error.h"
#include "core/video_source_rejected.h"
#include "infrastructure/media/mpv_player.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"
#include "ui/widgets/video_frame_widget.h"

using namespace std::chrono_literals;
using fixtures::runTask;

namespace {

class MpvPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    MpvPlayer::setAudioOutput(QStringLiteral("null"));
    dir_ = new QTemporaryDir();
    ASSERT_TRUE(fixtures::makeVideo(file("clip.mp4"), 4.0, 320, 240, 30, true));
    ASSERT_TRUE(fixtures::makeAudioOnly(file("sound.m4a"), 2.0));
    // 10 s at 30 fps, each frame showing its own number as ten black or white bars
    // (bit i of the number in bar i, 16 pixels wide), with a tone under it.
    ASSERT_TRUE(fixtures::runFfmpeg(
        {"-f", "lavfi", "-i",
         "color=c=black:s=160x120:r=30:d=10,format=yuv420p,"
         "geq=lum='if(mod(floor(N/pow(2,floor(X/16))),2),235,16)':cb=128:cr=128",
         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=10", "-c:v", "libx264", "-preset",
         "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", file("numbered.mp4")}));
    for (const char *container : {"mkv", "mov"}) {
      ASSERT_TRUE(fixtures::runFfmpeg({"-i", file("clip.mp4"), "-c", "copy", file(QStringLiteral("clip.") + container)}));
    }
    // Stored 320x240 with pixels a third wider than tall.
    ASSERT_TRUE(fixtures::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=1", "-vf", "setsar=4/3", "-c:v",
                                     "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", file("wide_pixels.mp4")}));
    // Stored 640x360, and copies marked to be shown turned, as phones mark what they record upright.
    ASSERT_TRUE(fixtures::makeCornerVideo(file("corner.mp4"), 2.0));
    for (int turn : {90, 180, 270}) {
      ASSERT_TRUE(fixtures::makeTurnedCopy(file("corner.mp4"), file(QStringLiteral("turned%1.mp4").arg(turn)), turn));
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static QString file(const QString &name) { return dir_->filePath(name); }
  static void writeText(const QString &name, const QByteArray &text) {
    QFile f(file(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }

  std::shared_ptr<MpvPlayer> openClip() {
    auto player = std::make_shared<MpvPlayer>(file("clip.mp4"));
    runTask(player->initialize());
    return player;
  }

  // Lets the event loop run until the condition holds or the time is up.
  static bool waitFor(const std::function<bool()> &condition, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > timeoutMs) return false;
      fixtures::pumpEvents(5);
    }
    return true;
  }

  void TearDown() override {
    for (auto &p : players_) runTask(p->dispose());
  }
  std::shared_ptr<MpvPlayer> keep(std::shared_ptr<MpvPlayer> p) {
    players_.push_back(p);
    return p;
  }

  static inline QTemporaryDir *dir_ = nullptr;
  std::vector<std::shared_ptr<MpvPlayer>> players_;
};

TEST_F(MpvPlayerTest, OpensPausedAtTheStartWithDurationSizeAndAFrame) {
  for (const char *name : {"clip.mp4", "clip.mkv", "clip.mov"}) {
    SCOPED_TRACE(name);
    auto player = keep(std::make_shared<MpvPlayer>(file(QString::fromLatin1(name))));
    runTask(player->initialize());
    EXPECT_TRUE(player->isInitialized());
    EXPECT_FALSE(player->errorDescription().has_value());
    EXPECT_FALSE(player->isPlaying());
    // At the first frame (a container may start the video a little after 0).
    EXPECT_LE(player->position(), 34ms);
    EXPECT_NEAR(double(player->duration().count()), 4000.0, 60.0);
    EXPECT_EQ(player->size(), QSize(320, 240));
    ASSERT_TRUE(waitFor([&] { return player->renderedFrames() > 0; }, 5000));
    EXPECT_EQ(player->currentFrame().size(), QSize(320, 240));
    // Opaque as its format promises, so a frame drawn translucent (the ghost) shows.
    const QImage frame = player->currentFrame();
    const QImage argb = frame.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(argb.pixel(160, 120)), 255);
    QImage drawn(frame.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::black);
    QPainter painter(&drawn);
    painter.setOpacity(0.5);
    painter.drawImage(0, 0, frame);
    painter.end();
    EXPECT_NE(drawn.pixel(160, 120), QColor(Qt::black).rgb()) << "a translucent frame is not drawn as nothing";
  }

  auto player = keep(openClip());
  std::unique_ptr<QWidget> view(player->createView(true));
  auto *frames = qobject_cast<VideoFrameWidget *>(view.get());
  ASSERT_NE(frames, nullptr);
  EXPECT_TRUE(frames->mirrored());
  ASSERT_TRUE(waitFor([&] { return !frames->frame().isNull(); }, 5000));
  EXPECT_EQ(frames->frame().size(), QSize(320, 240));
}

// The first frame already has the picture's shape as shown (its pixel aspect applied),
// and so has every frame after it.
TEST_F(MpvPlayerTest, EveryFrameHasTheShapeThePictureIsShownIn) {
  const std::pair<const char *, QSize> cases[] = {
      {"clip.mp4", {320, 240}}, {"wide_pixels.mp4", {426, 240}}};
  for (const auto &[name, shown] : cases) {
    SCOPED_TRACE(name);
    auto player = keep(std::make_shared<MpvPlayer>(file(QString::fromLatin1(name))));
    std::vector<QSize> rendered;
    const QMetaObject::Connection watch = QObject::connect(
        player.get(), &MpvPlayer::frameRendered, [&] { rendered.push_back(player->currentFrame().size()); });
    runTask(player->initialize());
    EXPECT_EQ(player->size(), shown);
    ASSERT_TRUE(waitFor([&] { return !rendered.empty(); }, 5000));
    runTask(player->seekTo(500ms));
    QObject::disconnect(watch);
    for (const QSize &size : rendered) EXPECT_EQ(size, shown);
  }
}

// A video marked to be shown turned (phones mark portrait recordings so) plays upright,
// as ffmpeg turns it: its size, the first frame, every frame while it plays and the frames
// drawn into a view all have the upright shape, with the picture the right way round.
TEST_F(MpvPlayerTest, PlaysAVideoMarkedToBeShownTurnedUpright) {
  const std::pair<int, QSize> cases[] = {{90, {360, 640}}, {180, {640, 360}}, {270, {360, 640}}};
  for (const auto &[turn, upright] : cases) {
    SCOPED_TRACE(turn);
    const QString name = QStringLiteral("turned%1.mp4").arg(turn);
    const QString still = file(QStringLiteral("turned%1.png").arg(turn));
    ASSERT_TRUE(fixtures::runFfmpeg({"-i", file(name), "-frames:v", "1", still}));
    const QImage byFfmpeg(still);
    ASSERT_EQ(byFfmpeg.size(), upright);
    const int expectedCorner = fixtures::whiteCorner(byFfmpeg);
    ASSERT_GE(expectedCorner, 0);

    auto player = keep(std::make_shared<MpvPlayer>(file(name)));
    std::vector<QSize> rendered;
    const QMetaObject::Connection watch = QObject::connect(
        player.get(), &MpvPlayer::frameRendered, [&] { rendered.push_back(player->currentFrame().size()); });
    runTask(player->initialize());
    EXPECT_EQ(player->size(), upright);
    ASSERT_TRUE(waitFor([&] { return !rendered.empty(); }, 5000));
    EXPECT_EQ(fixtures::whiteCorner(player->currentFrame()), expectedCorner);

    runTask(player->play());
    EXPECT_TRUE(waitFor([&] { return player->position() >= 500ms && rendered.size() >= 10; }, 10000))
        << player->position().count() << " ms, " << rendered.size() << " frames";
    runTask(player->pause());
    EXPECT_EQ(fixtures::whiteCorner(player->currentFrame()), expectedCorner);
    QObject::disconnect(watch);
    for (const QSize &size : rendered) EXPECT_EQ(size, upright);

    // Drawn into a square view: fitted by its height.
    std::unique_ptr<QWidget> view(player->createView(false));
    auto *frames = qobject_cast<VideoFrameWidget *>(view.get());
    ASSERT_NE(frames, nullptr);
    view->resize(200, 200);
    view->show();
    const QSize fitted = upright.scaled(200, 200, Qt::KeepAspectRatio);
    EXPECT_TRUE(waitFor([&] { return frames->frame().size() == fitted; }, 5000))
        << frames->frame().width() << "x" << frames->frame().height();
    EXPECT_EQ(fixtures::whiteCorner(frames->frame()), expectedCorner);
  }
}

// Converting a frame costs by its pixels: it is rendered at the size it is drawn (the
// view's device pixels times its zoom), never above the video's own, and again when that
// size changes, also while paused.
TEST_F(MpvPlayerTest, FramesAreRenderedAtTheSizeTheyAreDrawn) {
  auto player = keep(openClip());
  std::unique_ptr<QWidget> view(player->createView(false));
  auto *frames = qobject_cast<VideoFrameWidget *>(view.get());
  ASSERT_NE(frames, nullptr);
  struct Case {
    const char *name;
    QSize widget;
    double zoom;
    QSize rendered;
  };
  const Case cases[] = {
      {"small view", {160, 120}, 1.0, {160, 120}},
      {"wide view: fitted by its height", {300, 90}, 1.0, {120, 90}},
      {"zoomed twice", {120, 90}, 2.0, {240, 180}},
      {"zoomed past the video's own size", {160, 120}, 4.0, {320, 240}},
      {"view larger than the video", {640, 480}, 1.0, {320, 240}},
  };
  view->show();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    view->resize(c.widget);
    frames->setContentTransform(QTransform::fromScale(c.zoom, c.zoom));
    EXPECT_TRUE(waitFor([&] { return frames->frame().size() == c.rendered; }, 5000))
        << frames->frame().width() << "x" << frames->frame().height();
    EXPECT_FALSE(player->isPlaying());
  }
}

// The number a frame of numbered.mp4 shows, read from the centres of its bars.
int drawnFrameNumber(const QImage &frame) {
  if (frame.size() != QSize(160, 120)) return -1;
  int number = 0;
  for (int bit = 0; bit < 10; ++bit) {
    if (qRed(frame.pixel(bit * 16 + 8, 60)) > 128) number |= 1 << bit;
  }
  return number;
}

// The frame on show at a time: the last one whose time in whole ms is at or before it.
int frameOnShowAt(std::int64_t ms) {
  int frame = 0;
  while (frame + 1 < 300 && std::llround((frame + 1) * 1000.0 / 30.0) <= ms) ++frame;
  return frame;
}

// After a paused exact seek the player reports the target and draws the frame on show at it.
void expectTheFrameOnShow(MpvPlayer &player, std::int64_t target) {
  EXPECT_EQ(player.position().count(), target);
  EXPECT_FALSE(player.isPlaying());
  const int expected = frameOnShowAt(target);
  QElapsedTimer clock;
  clock.start();
  while (drawnFrameNumber(player.currentFrame()) != expected && clock.elapsed() < 3000) fixtures::pumpEvents(5);
  EXPECT_EQ(drawnFrameNumber(player.currentFrame()), expected);
}

void seekAndExpectTheFrameOnShow(MpvPlayer &player, std::int64_t target) {
  runTask(player.seekTo(std::chrono::milliseconds(target)));
  expectTheFrameOnShow(player, target);
}

TEST_F(MpvPlayerTest, ExactSeekDrawsTheFrameOnShowAtTheTargetAndReportsTheTarget) {
  auto player = keep(std::make_shared<MpvPlayer>(file("numbered.mp4")));
  runTask(player->initialize());
  // Frame times, the ms on either side of them, the middle of frame intervals, and
  // targets far apart in both directions (forwards within a key-frame interval, back
  // across several).
  const std::int64_t targets[] = {1250, 1233, 1234, 1266, 1267, 0,    16,   17,   33,   34,   50,   2000,
                                  1999, 2001, 5000, 4983, 4984, 7777, 3001, 6500, 8016, 8017, 9933, 400};
  for (std::int64_t target : targets) {
    SCOPED_TRACE(target);
    seekAndExpectTheFrameOnShow(*player, target);
  }

  // Of two seeks under way at once, the later one decides the frame and the position.
  auto early = player->seekTo(8000ms);
  auto late = player->seekTo(1250ms);
  runTask(std::move(early));
  runTask(std::move(late));
  expectTheFrameOnShow(*player, 1250);
}

// Only playback that ran to the end is the end: a seek into the last frame (or past
// it) shows that frame at the target, and play goes on from there to the end.
TEST_F(MpvPlayerTest, ASeekIntoTheLastFrameIsNotTheEnd) {
  auto player = keep(std::make_shared<MpvPlayer>(file("numbered.mp4")));
  runTask(player->initialize());
  ASSERT_EQ(player->duration(), 10000ms);
  const std::int64_t targets[] = {9960, 9967, 9980, 9999, 10000};
  for (std::int64_t target : targets) {
    SCOPED_TRACE(target);
    seekAndExpectTheFrameOnShow(*player, target);
    const auto queried = runTask(player->queryPosition());
    ASSERT_TRUE(queried.has_value());
    EXPECT_EQ(queried->count(), target);

    // Play continues from the target, not from the start, and ends at the end.
    runTask(player->play());
    EXPECT_GE(player->position().count(), target);
    ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 5000));
    EXPECT_EQ(player->position(), player->duration());
    EXPECT_GE(drawnFrameNumber(player->currentFrame()), 298);
  }
}

TEST_F(MpvPlayerTest, PlaysAtTheChosenRateWithFrequentPositionNotices) {
  auto player = keep(openClip());
  struct Case {
    double rate;
  } cases[] = {{0.25}, {1.0}, {1.25}};
  for (const auto &c : cases) {
    runTask(player->seekTo(500ms));
    runTask(player->setPlaybackSpeed(c.rate));
    int notices = 0;
    auto connection = QObject::connect(player.get(), &PlatformVideoPlayer::changed, [&] { ++notices; });
    runTask(player->play());
    EXPECT_TRUE(player->isPlaying());
    // The rate is measured once playback has settled.
    fixtures::pumpEvents(250);
    QElapsedTimer clock;
    clock.start();
    const auto start = player->position();
    notices = 0;
    fixtures::pumpEvents(1000);
    const double elapsed = double(clock.elapsed());
    const double advanced = double((player->position() - start).count());
    runTask(player->pause());
    QObject::disconnect(connection);
    EXPECT_NEAR(advanced / elapsed, c.rate, 0.2 * c.rate + 0.05) << "rate " << c.rate;
    EXPECT_GE(notices, 20) << "rate " << c.rate;
    EXPECT_DOUBLE_EQ(player->playbackSpeed(), c.rate);
    EXPECT_FALSE(player->isPlaying());
  }
}

TEST_F(MpvPlayerTest, TakesSpeedsFromAFifthToFiveTimesOnly) {
  auto player = keep(openClip());
  for (double speed : {0.2, 5.0, 1.0}) {
    runTask(player->setPlaybackSpeed(speed));
    EXPECT_DOUBLE_EQ(player->playbackSpeed(), speed);
  }
  for (double speed : {0.0, -0.5, std::nan(""), std::numeric_limits<double>::infinity(), 0.19, 5.01}) {
    SCOPED_TRACE(speed);
    try {
      runTask(player->setPlaybackSpeed(speed));
      ADD_FAILURE() << "accepted";
    } catch (const StateError &e) {
      EXPECT_TRUE(e.text().startsWith(QStringLiteral("不支持的播放速度："))) << e.what();
    }
    EXPECT_DOUBLE_EQ(player->playbackSpeed(), 1.0);
  }
}

TEST_F(MpvPlayerTest, EndOfFileStopsAtTheDurationWithoutLooping) {
  auto player = keep(openClip());
  runTask(player->setLooping(false));
  runTask(player->seekTo(player->duration() - 300ms));
  runTask(player->play());
  ASSERT_TRUE(waitFor([&] { return !player->isPlaying(); }, 5000));
  fixtures::pumpEvents(300);
  EXPECT_FALSE(player->isPlaying());
  EXPECT_EQ(player->position(), player->duration());
  const auto queried = runTask(player->queryPosition());
  ASSERT_TRUE(queried.has_value());
  EXPECT_EQ(*queried, player->duration());

  // Playing again from the end starts over.
  runTask(player->play());
  EXPECT_TRUE(player->isPlaying());
  EXPECT_LT(player->position(), 500ms);
}

TEST_F(MpvPlayerTest, RefusesAnythingButALocalVideoFile) {
  writeText(QStringLiteral("notes.txt"), "not a video at all\n");
  writeText(QStringLiteral("list.m3u"), "#EXTM3U\n" + file("clip.mp4").toUtf8() + "\n");
  QDir(dir_->path()).mkdir(QStringLiteral("folder"));
  QFile::link(QStringLiteral("/dev/zero"), file("zero.mp4"));
  const QString cases[] = {
      file("notes.txt"),           file("sound.m4a"), file("list.m3u"), QStringLiteral("clip.mp4"),
      file("folder"),              QStringLiteral("/dev/zero"), file("missing.mp4"),
      QStringLiteral("file://") + file("clip.mp4"), file("zero.mp4"),
  };
  for (const QString &path : cases) {
    auto player = keep(std::make_shared<MpvPlayer>(path));
    EXPECT_THROW(runTask(player->initialize()), VideoSourceRejected) << path.toStdString();
    EXPECT_FALSE(player->isInitialized()) << path.toStdString();
    EXPECT_TRUE(player->errorDescription().has_value()) << path.toStdString();
  }
}

TEST_F(MpvPlayerTest, OpensVideoContainersButNoPlaylistOrConcatScript) {
  QTemporaryDir folder;
  const fixtures::ContainerSamples samples = fixtures::makeContainerSamples(folder.path());
  ASSERT_EQ(samples.accepted.size(), 7);
  ASSERT_EQ(samples.refused.size(), 3);
  for (const QString &path : samples.accepted) {
    auto player = keep(std::make_shared<MpvPlayer>(path));
    EXPECT_NO_THROW(runTask(player->initialize())) << path.toStdString();
    EXPECT_EQ(player->size(), QSize(160, 120)) << path.toStdString();
  }
  for (const QString &path : samples.refused) {
    auto player = keep(std::make_shared<MpvPlayer>(path));
    EXPECT_THROW(runTask(player->initialize()), VideoSourceRejected) << path.toStdString();
    EXPECT_FALSE(player->isInitialized()) << path.toStdString();
  }
}

TEST_F(MpvPlayerTest, DoesNotFollowReferencesOutOfTheFile) {
  // A listening socket on this machine that the file points at.
  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server, 4), 0);
  ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length), 0);
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(ntohs(address.sin_port)) + "/segment.ts";
  writeText(QStringLiteral("stream.m3u8"),
            "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n" + url + "\n#EXT-X-ENDLIST\n");

  auto player = keep(std::make_shared<MpvPlayer>(file("stream.m3u8")));
  EXPECT_THROW(runTask(player->initialize()), VideoSourceRejected);
  fixtures::pumpEvents(200);
  pollfd pending{server, POLLIN, 0};
  EXPECT_EQ(::poll(&pending, 1, 0), 0) << "the player connected to " << url.constData();
  ::close(server);
}

}  // namespace
