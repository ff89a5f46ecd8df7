// The libmpv playback component on real generated videos, without sound output.
#include <chrono>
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
#include <gtest/gtest.h>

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
    for (const char *container : {"mkv", "mov"}) {
      ASSERT_TRUE(fixtures::runFfmpeg({"-i", file("clip.mp4"), "-c", "copy", file(QStringLiteral("clip.") + container)}));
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
  }

  auto player = keep(openClip());
  std::unique_ptr<QWidget> view(player->createView(true));
  auto *frames = qobject_cast<VideoFrameWidget *>(view.get());
  ASSERT_NE(frames, nullptr);
  EXPECT_TRUE(frames->mirrored());
  ASSERT_TRUE(waitFor([&] { return !frames->frame().isNull(); }, 5000));
  EXPECT_EQ(frames->frame().size(), QSize(320, 240));
}

TEST_F(MpvPlayerTest, ExactSeekLandsWithinOneFrameAndDrawsIt) {
  auto player = keep(openClip());
  const std::chrono::milliseconds targets[] = {1234ms, 2500ms, 40ms, 3900ms, 0ms};
  for (auto target : targets) {
    const auto framesBefore = player->renderedFrames();
    runTask(player->seekTo(target));
    EXPECT_LE(std::abs(player->position().count() - target.count()), 34) << "target " << target.count();
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(waitFor([&] { return player->renderedFrames() > framesBefore; }, 3000)) << target.count();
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
