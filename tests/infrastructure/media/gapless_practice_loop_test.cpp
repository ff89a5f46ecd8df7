#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <set>
#include <vector>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QWidget>

#include "core/app_paths.h"
#include "core/state_error.h"
#include "infrastructure/media/gapless_practice_loop.h"
#include "support/media_fixtures.h"
#include "support/run_task.h"

using std::chrono::milliseconds;

namespace {

// Cut folders of the code under test land in a temporary folder of the test's own.
class PrivateTemp {
 public:
  explicit PrivateTemp(const QString &pattern = QDir::tempPath() + QStringLiteral("/loop-test-XXXXXX"))
      : dir_(pattern), previous_(qgetenv("TMPDIR")) {
    qputenv("TMPDIR", QFile::encodeName(dir_.path()));
  }
  ~PrivateTemp() {
    if (previous_.isEmpty()) {
      qunsetenv("TMPDIR");
    } else {
      qputenv("TMPDIR", previous_);
    }
  }
  // The cut folders left in it.
  QStringList entries() const {
    return QDir(dir_.path()).entryList({QStringLiteral("kolvane-loop-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
  }

 private:
  QTemporaryDir dir_;
  QByteArray previous_;
};

void useDiskAudio() {
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", "/dev/null");
}

QString prepareError(GaplessPracticeLoop &loop, const QString &source, milliseconds start) {
  try {
    fixtures::runTask(loop.prepare(source, start, false, 1.0));
    return {};
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  }
}

// A stand-in for ffmpeg: answers the help question with `help`, writes its pid and its
// arguments beside itself, then runs `body` (bash; $dir is the cut folder).
QString writeFakeFfmpeg(const QString &folder, const QString &help, const QString &body) {
  const QString path = QDir(folder).filePath(QStringLiteral("ffmpeg"));
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  const QString script = QStringLiteral(
                             "#!/bin/bash\n"
                             "if [ \"$2\" = \"-h\" ]; then printf '%s\\n' '%1'; exit 0; fi\n"
                             "here=$(dirname \"$0\")\n"
                             "dir=$(dirname \"${@: -1}\")\n"
                             "echo $$ > \"$here/pid\"\n"
                             "printf '%s\\n' \"$@\" > \"$here/args\"\n")
                             .arg(help) +
                         body + QLatin1Char('\n');
  f.write(script.toUtf8());
  f.close();
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

QByteArray jpegOf(int gray) {
  QImage image(64, 48, QImage::Format_RGB32);
  image.fill(QColor(gray, gray, gray));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return bytes;
}

// Writes what a cut would leave: frames at the given times (s after the cut), PCM of a length.
void stageCut(const QString &folder, const std::vector<double> &times, qint64 pcmLength) {
  QByteArray mjpeg;
  QString stats;
  for (size_t k = 0; k < times.size(); ++k) {
    const QByteArray jpeg = jpegOf(static_cast<int>(20 + 20 * k) % 256);
    mjpeg += jpeg;
    stats += QString::number(times[k], 'f', 3) + QLatin1Char(' ') + QString::number(jpeg.size()) + QLatin1Char('\n');
  }
  QFile m(QDir(folder).filePath(QStringLiteral("frames.mjpg")));
  ASSERT_TRUE(m.open(QIODevice::WriteOnly));
  m.write(mjpeg);
  QFile s(QDir(folder).filePath(QStringLiteral("frames.txt")));
  ASSERT_TRUE(s.open(QIODevice::WriteOnly));
  s.write(stats.toUtf8());
  QFile p(QDir(folder).filePath(QStringLiteral("audio.pcm")));
  ASSERT_TRUE(p.open(QIODevice::WriteOnly));
  p.write(QByteArray(pcmLength, '\x01'));
}

std::vector<double> framesEvery100Ms(double last) {
  std::vector<double> times;
  for (double t = 0; t <= last + 1e-9; t += 0.1) {
    times.push_back(t);
  }
  if (std::abs(times.back() - last) > 1e-9) {
    times.push_back(last);
  }
  return times;
}

// A video whose frame N shows N in seven black or white bars, lowest bit on the left.
bool makeNumberedVideo(const QString &path, double seconds) {
  const QString dur = QString::number(seconds, 'f', 3);
  return fixtures::runFfmpeg(
      {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("color=c=black:s=224x32:r=30:d=%1,format=yuv420p,"
                      "geq=lum='if(mod(floor(N/pow(2\\,floor(X*7/W)))\\,2)\\,235\\,16)':cb=128:cr=128")
           .arg(dur),
       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
       QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1").arg(dur), QStringLiteral("-c:v"),
       QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"),
       QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path});
}

int numberShown(const QImage &image) {
  int n = 0;
  for (int bit = 0; bit < 7; ++bit) {
    const QPoint at((2 * bit + 1) * image.width() / 14, image.height() / 2);
    if (qGray(image.pixel(at)) > 128) {
      n |= 1 << bit;
    }
  }
  return n;
}

// The source frame on screen at s ms: the last whose time, in whole ms, is at most s.
int sourceFrameAt(int64_t s) {
  int n = 0;
  while (std::llround((n + 1) * 1000.0 / 30.0) <= s) {
    ++n;
  }
  return n;
}

bool pumpUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) {
      return false;
    }
    fixtures::pumpEvents(5);
  }
  return true;
}

}  // namespace

TEST(GaplessPracticeLoop, ShowsTheFrameForTheAudioPosition) {
  useDiskAudio();
  QTemporaryDir work;
  // Characters that mean something in ffmpeg's output lists stay part of the folder name.
  PrivateTemp temp(QDir::tempPath() + QStringLiteral("/loop test|it's-XXXXXX"));
  const QString source = work.filePath(QStringLiteral("numbered.mp4"));
  ASSERT_TRUE(makeNumberedVideo(source, 4.0));

  GaplessPracticeLoop loop({2000, 3000}, [] {});
  ASSERT_EQ(prepareError(loop, source, milliseconds(100)), QString());
  EXPECT_TRUE(loop.isPrepared());
  EXPECT_EQ(loop.originMs(), 100);
  EXPECT_EQ(loop.position(), milliseconds(100));
  EXPECT_TRUE(temp.entries().isEmpty()) << temp.entries().join(QLatin1Char(' ')).toStdString();
  ASSERT_FALSE(loop.frame()->isEmpty());
  EXPECT_EQ(numberShown(loop.frame()->image()), sourceFrameAt(100));

  struct Seek {
    int64_t to;
    int64_t lands;
  };
  const Seek seeks[] = {{1999, 1999}, {2000, 2000}, {2345, 2345}, {2999, 2999}, {5000, 2999},
                        {50, 100},    {1234, 1234}, {2017, 2017}, {2016, 2016}};
  for (const Seek &s : seeks) {
    SCOPED_TRACE(s.to);
    loop.seek(milliseconds(s.to));
    EXPECT_EQ(loop.position(), milliseconds(s.lands));
    const int expected = loop.frameIndex()->frameAt(loop.relativeMs());
    ASSERT_TRUE(pumpUntil(
        [&] {
          EXPECT_LE(loop.decodedFrames().size(), 6);
          EXPECT_LE(loop.decodingFrames().size(), 3u);
          loop.seek(milliseconds(s.to));  // each seek refreshes, as the timer does while playing
          return loop.shownFrame() == expected;
        },
        3000));
    EXPECT_EQ(numberShown(loop.frame()->image()), sourceFrameAt(s.lands));
  }
  loop.dispose();
  EXPECT_TRUE(loop.frame()->isEmpty());
  EXPECT_TRUE(loop.decodedFrames().isEmpty());
}

// Decodes that finish after the position moved on must not grow the cache: the worker pool is
// held busy while the position jumps away and back, so the decodes for the far position all
// land once they are no longer wanted.
TEST(GaplessPracticeLoop, LateDecodesStayOutOfTheCache) {
  useDiskAudio();
  PrivateTemp temp;
  QTemporaryDir work;
  const QString source = work.filePath(QStringLiteral("numbered.mp4"));
  ASSERT_TRUE(makeNumberedVideo(source, 4.0));
  GaplessPracticeLoop loop({2000, 3000}, [] {});
  ASSERT_EQ(prepareError(loop, source, milliseconds(100)), QString());

  auto keptNow = [&] {
    const LoopFrameIndex &index = *loop.frameIndex();
    const int current = index.frameAt(loop.relativeMs());
    const int loopStart = index.frameAt(loop.loopOffsetMs());
    std::set<int> keep{loopStart, current, loop.shownFrame()};
    for (int k = 1; k <= 3; ++k) {
      keep.insert(current + k < index.frameCount() ? current + k : loopStart);
    }
    return keep;
  };
  const milliseconds home(2500);
  ASSERT_TRUE(pumpUntil(
      [&] {
        loop.seek(home);
        const QList<int> decoded = loop.decodedFrames();
        return loop.decodingFrames().empty() && std::set<int>(decoded.begin(), decoded.end()) == keptNow();
      },
      5000));

  QThreadPool *pool = QThreadPool::globalInstance();
  const int workers = pool->maxThreadCount();
  QSemaphore started;
  QSemaphore go;
  for (int i = 0; i < workers; ++i) {
    pool->start([&] {
      started.release();
      go.acquire();
    });
  }
  started.acquire(workers);
  loop.seek(milliseconds(1200));
  EXPECT_EQ(loop.decodingFrames().size(), 3u);
  loop.seek(home);
  go.release(workers);
  ASSERT_TRUE(pumpUntil([&] { return loop.decodingFrames().empty(); }, 5000));
  pool->waitForDone();

  const QList<int> decoded = loop.decodedFrames();
  const std::set<int> keep = keptNow();
  EXPECT_LE(decoded.size(), 6);
  for (const int k : decoded) {
    EXPECT_TRUE(keep.count(k) == 1) << "frame " << k << " decoded for a position left behind";
  }
  loop.dispose();
}

TEST(GaplessPracticeLoop, PlaysAroundTheLoopAndTellsTheOwner) {
  useDiskAudio();
  PrivateTemp temp;
  QTemporaryDir work;
  const QString source = work.filePath(QStringLiteral("v.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(source, 3.0));

  int changes = 0;
  GaplessPracticeLoop loop({1000, 1300}, [&] { ++changes; });
  ASSERT_EQ(prepareError(loop, source, milliseconds(1000)), QString());
  loop.play();
  EXPECT_TRUE(loop.playing());
  EXPECT_EQ(changes, 1);
  size_t mostDecoded = 0;
  size_t mostDecoding = 0;
  bool wrapped = false;
  int64_t last = loop.position().count();
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 800) {
    fixtures::pumpEvents(3);
    mostDecoded = std::max<size_t>(mostDecoded, loop.decodedFrames().size());
    mostDecoding = std::max(mostDecoding, loop.decodingFrames().size());
    const int64_t now = loop.position().count();
    EXPECT_TRUE(loop.contains(milliseconds(now))) << now;
    wrapped = wrapped || now < last;
    last = now;
  }
  EXPECT_TRUE(wrapped) << "never returned from B to A";
  EXPECT_LE(mostDecoded, 6u);
  EXPECT_LE(mostDecoding, 3u);
  // Every fifth 12 ms tick tells the owner: about 13 in 800 ms, timer slack allowed.
  EXPECT_GE(changes, 5);
  EXPECT_LE(changes, 1 + 800 / 60 + 1);
  const int before = changes;
  loop.pause();
  EXPECT_FALSE(loop.playing());
  EXPECT_EQ(changes, before + 1);
  const auto paused = loop.position();
  fixtures::pumpEvents(100);
  EXPECT_EQ(loop.position(), paused);
  EXPECT_EQ(changes, before + 1);
}

// The cut of a video marked to be shown turned holds upright frames (ffmpeg turns them as it
// decodes), and the loop shows them as they are: the way the player and ffmpeg show the video.
TEST(GaplessPracticeLoop, ShowsATurnedVideoUprightOnce) {
  useDiskAudio();
  PrivateTemp temp;
  QTemporaryDir work;
  const QString stored = work.filePath(QStringLiteral("corner.mp4"));
  ASSERT_TRUE(fixtures::makeCornerVideo(stored, 2.0));
  for (const int turn : {90, 270}) {
    SCOPED_TRACE(turn);
    const QString source = work.filePath(QStringLiteral("turned%1.mp4").arg(turn));
    ASSERT_TRUE(fixtures::makeTurnedCopy(stored, source, turn));
    const QString still = work.filePath(QStringLiteral("turned%1.png").arg(turn));
    ASSERT_TRUE(fixtures::runFfmpeg({QStringLiteral("-i"), source, QStringLiteral("-frames:v"), QStringLiteral("1"),
                                     still}));
    const int expectedCorner = fixtures::whiteCorner(QImage(still));
    ASSERT_GE(expectedCorner, 0);

    GaplessPracticeLoop loop({500, 1500}, [] {});
    ASSERT_EQ(prepareError(loop, source, milliseconds(500)), QString());
    ASSERT_FALSE(loop.frame()->isEmpty());
    const QImage shown = loop.frame()->image();
    ASSERT_GT(shown.width(), 0);
    EXPECT_NEAR(double(shown.height()) / shown.width(), 16.0 / 9.0, 0.02) << shown.width() << "x" << shown.height();
    EXPECT_EQ(fixtures::whiteCorner(shown), expectedCorner);
    loop.dispose();
  }
}

// A kept clip serves every later loop of its range that starts inside it, from its own
// origin; one that starts before it, or ends elsewhere, is cut anew.
TEST(GaplessPracticeLoop, AKeptClipServesLoopsStartingInsideIt) {
  useDiskAudio();
  struct Case {
    const char *name;
    int64_t firstStart;
    LoopRange second;
    int64_t secondStart;
    int64_t servedOrigin;  // -1: not served, a new cut is needed
  };
  const Case cases[] = {
      {"from A, with the lead-in cut first", 200, {1000, 2000}, 1000, 200},
      {"inside the range", 200, {1000, 2000}, 1500, 200},
      {"another A with the same B", 1000, {1200, 2000}, 1200, 1000},
      {"before the kept clip", 1000, {1000, 2000}, 500, -1},
      {"another B", 1000, {1000, 2100}, 1000, -1},
  };
  QTemporaryDir work;
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A file of its own per case: nothing kept by an earlier case is found.
    const QString source = work.filePath(QStringLiteral("v%1.mp4").arg(n++));
    ASSERT_TRUE(fixtures::makeVideo(source, 3.0));
    GaplessPracticeLoop first({1000, 2000}, [] {});
    ASSERT_EQ(prepareError(first, source, milliseconds(c.firstStart)), QString());
    first.dispose();
    // Without an ffmpeg, only a kept clip can prepare the second loop.
    GaplessPracticeLoop second(c.second, [] {}, {QStringLiteral("/nonexistent/ffmpeg"), milliseconds(10000)});
    const QString error = prepareError(second, source, milliseconds(c.secondStart));
    if (c.servedOrigin < 0) {
      EXPECT_EQ(error, QStringLiteral("片段未准备完成"));
      continue;
    }
    ASSERT_EQ(error, QString());
    EXPECT_EQ(second.originMs(), c.servedOrigin);
    EXPECT_EQ(second.position(), milliseconds(c.secondStart));
    EXPECT_TRUE(second.contains(milliseconds(c.servedOrigin)));
    // The shown frame is the one at the start, on the served clip's clock.
    EXPECT_EQ(second.shownFrame(), second.frameIndex()->frameAt(c.secondStart - c.servedOrigin));
    second.dispose();
  }
}

// What the engine makes of what ffmpeg leaves behind, with a stand-in that copies staged files.
TEST(GaplessPracticeLoop, ChecksWhatTheCutLeft) {
  useDiskAudio();
  struct Case {
    const char *name;
    double lastFrame;  // s after the cut (cut 750, origin 1000, B 2000)
    qint64 pcmLength;
    const char *exitCode;
    const char *error;
  };
  const Case cases[] = {
      {"complete clip", 1.000, 192000, "0", ""},
      {"shorter sound is padded with silence", 1.000, 1000, "0", ""},
      {"one PCM byte too many", 1.000, 192001, "0", "片段音轨无效"},
      {"no sound", 1.000, 0, "0", "片段音轨无效"},
      {"last frame 251 ms before the end", 0.999, 192000, "0", "片段末尾缺少视频帧"},
      {"ffmpeg failed", 1.000, 192000, "1", "片段未准备完成"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrivateTemp temp;
    QTemporaryDir tools;
    stageCut(tools.path(), framesEvery100Ms(c.lastFrame), c.pcmLength);
    const QString fake = writeFakeFfmpeg(
        tools.path(), QStringLiteral("-stats_mux_pre <file> write pre-muxing stats"),
        QStringLiteral("cp \"$here/frames.mjpg\" \"$here/frames.txt\" \"$here/audio.pcm\" \"$dir\"/\nexit %1")
            .arg(QString::fromLatin1(c.exitCode)));
    GaplessPracticeLoop loop({1000, 2000}, [] {}, {fake, milliseconds(10000)});
    EXPECT_EQ(prepareError(loop, QStringLiteral("/videos/a.mp4"), milliseconds(1500)), QString::fromUtf8(c.error));
    EXPECT_TRUE(temp.entries().isEmpty());
    EXPECT_EQ(loop.isPrepared(), *c.error == '\0');
    // The help answer chose the full command line.
    QFile args(QDir(tools.path()).filePath(QStringLiteral("args")));
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 50);
    if (loop.isPrepared()) {
      // Starting at 1500, 750 ms after the cut: the frame cut at 0.700 s is on show.
      EXPECT_EQ(loop.position(), milliseconds(1500));
      EXPECT_EQ(loop.shownFrame(), 7);
      // The loop start (A = origin: the frame cut at 0.200 s) was decoded as well.
      EXPECT_TRUE(loop.decodedFrames().contains(2));
    }
    loop.dispose();
  }
}

TEST(GaplessPracticeLoop, RefusesLongClipsBeforeCutting) {
  GaplessPracticeLoop loop({1000, 91001}, [] {}, {QStringLiteral("/nonexistent/ffmpeg"), milliseconds(10000)});
  EXPECT_EQ(prepareError(loop, QStringLiteral("/videos/a.mp4"), milliseconds(1000)),
            QStringLiteral("片段超过准备范围"));
  GaplessPracticeLoop ninety({1000, 91000}, [] {}, {QStringLiteral("/nonexistent/ffmpeg"), milliseconds(10000)});
  EXPECT_EQ(prepareError(ninety, QStringLiteral("/videos/a.mp4"), milliseconds(1000)), QStringLiteral("片段未准备完成"));
}

TEST(GaplessPracticeLoop, KillTimerEndsAHangingCut) {
  PrivateTemp temp;
  QTemporaryDir tools;
  const QString fake = writeFakeFfmpeg(tools.path(), QStringLiteral("nothing"),
                                       QStringLiteral("touch \"$dir/frames.mjpg\"\nexec sleep 30"));
  GaplessPracticeLoop loop({1000, 2000}, [] {}, {fake, milliseconds(300)});
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(prepareError(loop, QStringLiteral("/videos/a.mp4"), milliseconds(0)), QStringLiteral("片段未准备完成"));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(temp.entries().isEmpty());
  // Without mux statistics the cut goes through the tee output.
  QFile args(QDir(tools.path()).filePath(QStringLiteral("args")));
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  EXPECT_TRUE(args.readAll().contains("\ntee\n"));
}

TEST(GaplessPracticeLoop, DisposeDuringTheCutKillsFfmpeg) {
  PrivateTemp temp;
  QTemporaryDir tools;
  const QString fake = writeFakeFfmpeg(tools.path(), QStringLiteral("nothing"), QStringLiteral("exec sleep 30"));
  GaplessPracticeLoop loop({1000, 2000}, [] {}, {fake, milliseconds(20000)});
  auto task = loop.prepare(QStringLiteral("/videos/a.mp4"), milliseconds(0), false, 1.0);
  const QString pidFile = QDir(tools.path()).filePath(QStringLiteral("pid"));
  ASSERT_TRUE(pumpUntil([&] { return QFileInfo(pidFile).size() > 0; }, 5000));
  QFile f(pidFile);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const pid_t pid = f.readAll().trimmed().toInt();
  EXPECT_EQ(temp.entries().size(), 1);
  EXPECT_TRUE(temp.entries().value(0).startsWith(QStringLiteral("kolvane-loop-")));
  loop.dispose();
  QElapsedTimer clock;
  clock.start();
  try {
    fixtures::runTask(std::move(task));
    ADD_FAILURE() << "prepare succeeded after dispose";
  } catch (const StateError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("片段未准备完成"));
  }
  EXPECT_LT(clock.elapsed(), 5000);
  // Killed at once, reaped while the event loop runs.
  EXPECT_TRUE(pumpUntil([&] { return ::kill(pid, 0) != 0; }, 5000)) << "ffmpeg still runs";
  EXPECT_TRUE(temp.entries().isEmpty());
}

// A long clip is cut by several runs at once; ending the cut early in any way ends all of
// them and leaves none of their files.
TEST(GaplessPracticeLoop, EndingACutInStretchesEndsEveryRun) {
  useDiskAudio();
  struct Case {
    const char *name;
    const char *failing;  // a run whose output path holds this exits 1; empty: none
    bool dropWarmUp;      // the range changes: the warm-up holding the cut is dropped
    bool quits = false;   // the app quits: no event is handled after that
  };
  const Case cases[] = {
      {"the range changes while the stretches run", "", true},
      {"a stretch fails", "stretch2", false},
      {"the sound fails", "audio.pcm", false},
      {"the app quits while the stretches run", "", false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrivateTemp temp;
    QTemporaryDir tools;
    const QString source = QDir(tools.path()).filePath(QStringLiteral("a.mp4"));
    QFile video(source);
    ASSERT_TRUE(video.open(QIODevice::WriteOnly));
    video.write("not read by the stand-in");
    video.close();
    // The measuring run ends at once (so the best quality is used); every other run notes
    // its pid, starts its output and waits to be killed.
    const QString fake = writeFakeFfmpeg(
        tools.path(), QStringLiteral("-stats_mux_pre"),
        QStringLiteral("out=\"${@: -1}\"\n"
                       "case \"$out\" in */measure/*) exit 0;; esac\n"
                       "echo $$ >> \"$here/pids\"\n"
                       "echo partial > \"$out\"\n"
                       "failing='%1'\n"
                       "if [ -n \"$failing\" ] && [[ \"$out\" == *\"$failing\"* ]]; then sleep 0.5; exit 1; fi\n"
                       "exec sleep 30")
            .arg(QString::fromLatin1(c.failing)));
    const QString pidsFile = QDir(tools.path()).filePath(QStringLiteral("pids"));
    const auto pids = [&pidsFile] {
      QFile f(pidsFile);
      QList<pid_t> out;
      if (!f.open(QIODevice::ReadOnly)) return out;
      for (const QByteArray &line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) out.push_back(line.trimmed().toInt());
      }
      return out;
    };
    const LoopTranscoder transcoder{fake, milliseconds(20000), milliseconds(500), 4};
    const LoopRange range{1000, 21000};
    bool failed = false;
    std::shared_ptr<LoopWarmUp> warm =
        GaplessPracticeLoop::warmUp(source, range, milliseconds(1000), [&failed] { failed = true; }, transcoder);
    ASSERT_TRUE(warm);
    // The sound and four stretches, side by side.
    ASSERT_TRUE(pumpUntil([&] { return pids().size() == 5 || failed; }, 10000)) << pids().size();
    if (c.quits) {
      EXPECT_EQ(temp.entries().size(), 1);
      const QList<pid_t> running = pids();
      LoopClipCache::instance().abandonRunning();
      for (const pid_t pid : running) EXPECT_NE(::kill(pid, 0), 0) << "ffmpeg " << pid << " outlives the app";
      EXPECT_TRUE(temp.entries().isEmpty()) << "the cut's folder stays behind";
    } else if (c.dropWarmUp) {
      EXPECT_EQ(pids().size(), 5);
      EXPECT_EQ(temp.entries().size(), 1);
      warm.reset();
    } else {
      EXPECT_TRUE(pumpUntil([&] { return failed; }, 10000)) << "the cut did not fail";
    }
    const QList<pid_t> started = pids();
    EXPECT_TRUE(pumpUntil(
        [&] { return std::all_of(started.begin(), started.end(), [](pid_t pid) { return ::kill(pid, 0) != 0; }); },
        10000))
        << "ffmpeg still runs";
    EXPECT_TRUE(pumpUntil([&] { return temp.entries().isEmpty(); }, 10000)) << temp.entries().join(u' ').toStdString();
    warm.reset();
  }
}

TEST(GaplessPracticeLoop, SizeCapStopsTheCut) {
  PrivateTemp temp;
  QTemporaryDir tools;
  // The tee form: ffmpeg would not stop at the cap by itself.
  const QString fake = writeFakeFfmpeg(tools.path(), QStringLiteral("nothing"),
                                       QStringLiteral("head -c 50331648 /dev/zero > \"$dir/frames.mjpg\"\nexec sleep 30"));
  GaplessPracticeLoop loop({1000, 2000}, [] {}, {fake, milliseconds(20000)});
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(prepareError(loop, QStringLiteral("/videos/a.mp4"), milliseconds(0)), QStringLiteral("片段超过预览预算"));
  EXPECT_LT(clock.elapsed(), 10000);
  EXPECT_TRUE(temp.entries().isEmpty());

  // The full form caps the file with -fs and ends well; a file at the cap is still refused.
  QTemporaryDir tools2;
  const QString capped = writeFakeFfmpeg(tools2.path(), QStringLiteral("-stats_mux_pre"),
                                         QStringLiteral("head -c 50331648 /dev/zero > \"$dir/frames.mjpg\""));
  GaplessPracticeLoop second({1000, 2000}, [] {}, {capped, milliseconds(20000)});
  EXPECT_EQ(prepareError(second, QStringLiteral("/videos/a.mp4"), milliseconds(0)), QStringLiteral("片段超过预览预算"));
}

TEST(GaplessPracticeLoop, MissingAudioLibraryFailsThisPrepareOnly) {
  const QByteArray library = QFile::encodeName(QDir(executableDir()).filePath(QStringLiteral("libkolvane_loop_audio.so")));
  if (dlopen(library.constData(), RTLD_NOW | RTLD_NOLOAD) != nullptr) {
    GTEST_SKIP() << "an earlier test in this process opened the library";
  }
  useDiskAudio();
  PrivateTemp temp;
  QTemporaryDir tools;
  QTemporaryDir empty;
  stageCut(tools.path(), framesEvery100Ms(1.0), 192000);
  const QString fake = writeFakeFfmpeg(tools.path(), QStringLiteral("-stats_mux_pre"),
                                       QStringLiteral("cp \"$here/frames.mjpg\" \"$here/frames.txt\" \"$here/audio.pcm\" \"$dir\"/"));
  const QString bin = executableDir();
  overrideExecutableDir(empty.path());
  GaplessPracticeLoop first({1000, 2000}, [] {}, {fake, milliseconds(10000)});
  const QString error = prepareError(first, QStringLiteral("/videos/a.mp4"), milliseconds(1000));
  EXPECT_TRUE(error.contains(QStringLiteral("libkolvane_loop_audio.so"))) << error.toStdString();
  EXPECT_TRUE(temp.entries().isEmpty());
  overrideExecutableDir(bin);
  GaplessPracticeLoop second({1000, 2000}, [] {}, {fake, milliseconds(10000)});
  EXPECT_EQ(prepareError(second, QStringLiteral("/videos/a.mp4"), milliseconds(1000)), QString());
}

TEST(GaplessPracticeLoop, ViewFitsAndMirrorsTheFrame) {
  LoopFrame frame;
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::red);
  QPainter(&image).fillRect(20, 0, 20, 20, Qt::blue);
  frame.setImage(image);
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    LoopFrameView view(&frame, mirrored);
    view.resize(200, 200);  // the frame fits as 200 x 100, centred
    const QImage shot = view.grab().toImage();
    const QColor left = shot.pixelColor(50, 100);
    const QColor right = shot.pixelColor(150, 100);
    EXPECT_EQ(left, mirrored ? QColor(Qt::blue) : QColor(Qt::red));
    EXPECT_EQ(right, mirrored ? QColor(Qt::red) : QColor(Qt::blue));
    EXPECT_NE(shot.pixelColor(100, 20), QColor(Qt::red));  // above the fitted frame
  }
}
