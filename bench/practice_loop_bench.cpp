// Time to prepare a gapless loop of a 10 s and a 30 s section of generated 1080p30 H.264
// videos: the ffmpeg cut, reading the clip, loading the sound and the first frame decodes.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QCoroTask>

#include "core/app_paths.h"
#include "infrastructure/media/windows_practice_loop.h"

namespace {

bool makeSource(const QString &path, int seconds) {
  const QString dur = QString::number(seconds);
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
           QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=") + dur, QStringLiteral("-f"),
           QStringLiteral("lavfi"), QStringLiteral("-i"),
           QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + dur, QStringLiteral("-c:v"),
           QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-pix_fmt"),
           QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path});
  return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

struct Outcome {
  double ms = 0;
  QString error;
  int frames = 0;
  qint64 mjpegBytes = 0;
};

QCoro::Task<void> prepareOnce(WindowsPracticeLoop *loop, QString source, std::chrono::milliseconds start,
                              QString *error, bool *done) {
  try {
    co_await loop->prepare(source, start, true, 1.0);
  } catch (const std::exception &e) {
    *error = QString::fromUtf8(e.what());
  }
  *done = true;
}

Outcome prepare(const QString &source, LoopRange range) {
  WindowsPracticeLoop loop(range, [] {});
  QString error;
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  auto task = prepareOnce(&loop, source, std::chrono::milliseconds(range.startMs), &error, &done);
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  Outcome out;
  out.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  out.error = error;
  if (loop.frameIndex()) {
    out.frames = loop.frameIndex()->frameCount();
    out.mjpegBytes = loop.frameIndex()->offsets().back();
  }
  loop.dispose();
  return out;
}

QCoro::Task<void> cutOnce(QString source, LoopRange range, QString folder, bool *ok, bool *done) {
  const QString program = QDir(executableDir()).filePath(QStringLiteral("media_tools/ffmpeg"));
  const bool muxStats = co_await transcoderHasMuxStats(program, std::chrono::milliseconds(10000));
  const LoopCutPlan plan = LoopCutPlan::make(range, range.startMs);
  auto run = TranscoderRun::start(program, loopCutArguments(plan, source, LoopCutFiles::in(folder), muxStats),
                                  std::chrono::milliseconds(10000));
  co_await awaitRun(run);
  *ok = run->succeeded();
  *done = true;
}

// The ffmpeg run alone, and the decode of one of its frames on this thread.
void cutAlone(const QString &source, LoopRange range, const char *name) {
  QTemporaryDir folder;
  bool ok = false;
  bool done = false;
  QElapsedTimer clock;
  clock.start();
  auto task = cutOnce(source, range, folder.path(), &ok, &done);
  while (!done) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
  const double cutMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  QFile mjpeg(LoopCutFiles::in(folder.path()).mjpeg);
  mjpeg.open(QIODevice::ReadOnly);
  const QByteArray bytes = mjpeg.read(4 << 20);
  const qsizetype end = bytes.indexOf("\xFF\xD9");
  const QByteArray first = bytes.left(end + 2);
  clock.restart();
  int decodes = 0;
  QSize size;
  while (clock.elapsed() < 500) {
    size = QImage::fromData(first, "JPEG").size();
    ++decodes;
  }
  std::printf("practice loop: %s section, ffmpeg cut alone %.0f ms (%s); one %dx%d JPEG frame decodes in %.2f ms\n",
              name, cutMs, ok ? "ok" : "failed", size.width(), size.height(),
              static_cast<double>(clock.nsecsElapsed()) / 1e6 / decodes);
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  QCoreApplication app(argc, argv);
  overrideExecutableDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
  QTemporaryDir work;
  const QString source = work.filePath(QStringLiteral("source-1080p30.mp4"));
  QFile load(QStringLiteral("/proc/loadavg"));
  if (load.open(QIODevice::ReadOnly)) {
    std::printf("practice loop: load average %s on %d cores\n", load.readLine().trimmed().constData(),
                QThread::idealThreadCount());
  }
  std::printf("practice loop: generating a 40 s 1080p30 H.264 source (libx264 veryfast, keyframe every 250 frames)\n");
  if (!makeSource(source, 40)) {
    std::printf("practice loop: could not generate the source\n");
    return 0;
  }
  struct Section {
    const char *name;
    LoopRange range;
  };
  const Section sections[] = {{"10 s", {5000, 15000}}, {"30 s", {5000, 35000}}};
  for (const Section &s : sections) {
    cutAlone(source, s.range, s.name);
    for (int round = 0; round < 3; ++round) {
      const Outcome o = prepare(source, s.range);
      if (!o.error.isEmpty()) {
        std::printf("practice loop: %s section failed: %s\n", s.name, o.error.toUtf8().constData());
        break;
      }
      std::printf("practice loop: %s section prepared in %.0f ms (%d frames, %.1f MB of JPEG; kill timer 10000 ms)\n",
                  s.name, o.ms, o.frames, static_cast<double>(o.mjpegBytes) / 1e6);
    }
  }
  return 0;
}
