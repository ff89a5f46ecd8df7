// The gapless loop on generated 1080p30 H.264 videos, clean (testsrc2) and grainy (the same
// with strong temporal noise, the densest footage a cut meets):
// 1. The engine alone: preparing a 10 s and a 30 s section (the ffmpeg cut, reading the
//    clip, loading the sound and the first frame decodes), beside the ffmpeg cut alone, in
//    one run and in stretches side by side.
// 2. Through the player as the practice screen drives it, for 4, 30 and 90 s sections:
//    range set -> loop ready (play pressed at once), play pressed 3 s after the range was
//    set -> loop sounding, and a return to a section played before; beside an
//    `ffmpeg -c copy` of the range.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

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
#include "features/playback/video_player_adapter.h"
#include "features/playback/video_player_backends.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/gapless_practice_loop.h"
#include "infrastructure/media/loop_clip_cache.h"

namespace {

bool makeSource(const QString &path, int seconds, bool grainy = false) {
  const QString dur = QString::number(seconds);
  const QString picture = QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=") + dur +
                          (grainy ? QStringLiteral(",noise=alls=40:allf=t") : QString());
  QProcess p;
  p.start(QStringLiteral("ffmpeg"),
          {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), picture, QStringLiteral("-f"),
           QStringLiteral("lavfi"), QStringLiteral("-i"),
           QStringLiteral("sine=frequency=440:sample_rate=48000:duration=") + dur, QStringLiteral("-c:v"),
           QStringLiteral("libx264"), QStringLiteral("-preset"), QString::fromLatin1(grainy ? "ultrafast" : "veryfast"),
           QStringLiteral("-crf"), QString::fromLatin1(grainy ? "30" : "23"), QStringLiteral("-pix_fmt"),
           QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path});
  return p.waitForFinished(1200000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void spin(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
  }
}

template <typename T>
void finishTask(QCoro::Task<T> task, int timeoutMs = 300000) {
  bool done = false;
  auto runner = [](QCoro::Task<T> t, bool *d) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (const std::exception &e) {
      std::printf("practice loop:   failed: %s\n", e.what());
    }
    *d = true;
  }(std::move(task), &done);
  spin([&] { return done; }, timeoutMs);
}

// The baseline: a stream copy of the range, as fast as a cut can get.
double copyMs(const QString &source, LoopRange range) {
  QTemporaryDir out;
  QElapsedTimer clock;
  clock.start();
  QProcess p;
  p.start(QStringLiteral("ffmpeg"), {QStringLiteral("-y"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                     QStringLiteral("error"), QStringLiteral("-ss"), loopSeconds(range.startMs),
                                     QStringLiteral("-t"), loopSeconds(range.endMs - range.startMs), QStringLiteral("-i"),
                                     source, QStringLiteral("-c"), QStringLiteral("copy"),
                                     out.filePath(QStringLiteral("copy.mp4"))});
  p.waitForFinished(120000);
  return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// A player on the file with the range handed to it, as the practice screen does on a set.
std::unique_ptr<VideoPlayerAdapter> openWithRange(const QString &source, LoopRange range) {
  std::unique_ptr<VideoPlayerAdapter> player = createVideoPlayerBackend();
  finishTask(player->open(source));
  // As a section jump does: the playhead goes to A, then the range is set; play is
  // pressed from where the playhead stands.
  finishTask(player->seek(std::chrono::milliseconds(range.startMs)));
  finishTask(player->configurePracticeLoop(range));
  return player;
}

// Play pressed: the loop prepared (or found ready) and sounding; -1 when it plays without it.
double pressMs(VideoPlayerAdapter *player, LoopRange range) {
  QElapsedTimer clock;
  clock.start();
  bool looped = false;
  finishTask([](VideoPlayerAdapter *p, LoopRange r, bool *out) -> QCoro::Task<void> {
    *out = co_await p->preparePracticePlayback(std::chrono::milliseconds(r.startMs));
    co_await p->play();
  }(player, range, &looped));
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  return looped && player->activeLoop() && player->isPlaying() ? ms : -1;
}

void release(std::unique_ptr<VideoPlayerAdapter> player) {
  finishTask(player->release());
  player.reset();
}

// Through the player, for one section of one source.
void throughThePlayer(const QString &source, const char *footage, int64_t seconds, int64_t shiftMs) {
  // Each figure on a range of its own, so no figure finds the clip of another.
  const LoopRange atOnce{2000 + shiftMs, 2000 + shiftMs + seconds * 1000};
  const LoopRange later{atOnce.startMs + 100, atOnce.endMs + 100};
  const double copy = copyMs(source, atOnce);

  auto player = openWithRange(source, atOnce);
  const double ready = pressMs(player.get(), atOnce);
  finishTask(player->pause());
  release(std::move(player));

  player = openWithRange(source, later);
  spin([] { return false; }, 3000);
  const double sounding = pressMs(player.get(), later);
  finishTask(player->pause());
  release(std::move(player));

  // Back to a section played before, in a new player (the page was left and opened again).
  player = openWithRange(source, later);
  const double back = pressMs(player.get(), later);
  const QString failed = player->failedLoopRange() ? QStringLiteral(" (the range cannot loop)") : QString();
  finishTask(player->pause());
  release(std::move(player));

  const auto figure = [copy](double ms) {
    return ms < 0 ? QStringLiteral("no gapless loop") : QStringLiteral("%1 ms (%2x)").arg(ms, 0, 'f', 0).arg(ms / copy, 0, 'f', 1);
  };
  std::printf("practice loop: %s %2lld s section: set -> ready %s; press 3 s after the set -> sounding %s; "
              "back to it %s; baseline ffmpeg -c copy %.0f ms%s\n",
              footage, static_cast<long long>(seconds), figure(ready).toUtf8().constData(),
              figure(sounding).toUtf8().constData(), figure(back).toUtf8().constData(), copy, failed.toUtf8().constData());
}

struct Outcome {
  double ms = 0;
  QString error;
  int frames = 0;
  qint64 mjpegBytes = 0;
};

QCoro::Task<void> prepareOnce(GaplessPracticeLoop *loop, QString source, std::chrono::milliseconds start,
                              QString *error, bool *done) {
  try {
    co_await loop->prepare(source, start, true, 1.0);
  } catch (const std::exception &e) {
    *error = QString::fromUtf8(e.what());
  }
  *done = true;
}

Outcome prepare(const QString &source, LoopRange range) {
  GaplessPracticeLoop loop(range, [] {});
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

// One run of the cut, or (stretches > 1) the sound and that many stretches side by side.
QCoro::Task<void> cutOnce(QString source, LoopRange range, QString folder, int stretches, bool *ok, bool *done) {
  const QString program = QDir(executableDir()).filePath(QStringLiteral("media_tools/ffmpeg"));
  const bool muxStats = co_await transcoderHasMuxStats(program, std::chrono::milliseconds(10000));
  const LoopCutPlan plan = LoopCutPlan::make(range, range.startMs);
  const std::chrono::milliseconds killAfter(120000);
  std::vector<std::shared_ptr<TranscoderRun>> runs;
  if (stretches <= 1) {
    runs.push_back(
        TranscoderRun::start(program, loopCutArguments(plan, source, LoopCutFiles::in(folder), muxStats), killAfter));
  } else {
    runs.push_back(TranscoderRun::start(
        program, loopAudioArguments(plan, source, QDir(folder).filePath(QStringLiteral("audio.pcm"))), killAfter));
    const std::vector<LoopCutStretch> parts = loopCutStretches(plan, stretches);
    for (size_t k = 0; k < parts.size(); ++k) {
      const QString dir = QDir(folder).filePath(QStringLiteral("stretch%1").arg(k));
      QDir().mkpath(dir);
      runs.push_back(TranscoderRun::start(
          program, loopStretchArguments(parts[k], source, LoopCutFiles::in(dir), muxStats, {}), killAfter));
    }
  }
  *ok = true;
  for (const auto &run : runs) {
    co_await awaitRun(run);
    *ok = *ok && run->succeeded();
  }
  *done = true;
}

// The ffmpeg cut alone, in one run and in stretches side by side (at the best quality),
// and the decode of one of its frames on this thread.
void cutAlone(const QString &source, LoopRange range, const char *name) {
  QTemporaryDir folder;
  const auto timeCut = [&](const QString &dir, int stretches, bool *ok) {
    QDir().mkpath(dir);
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    auto task = cutOnce(source, range, dir, stretches, ok, &done);
    while (!done) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
  };
  const int stretches = LoopTranscoder{}.stretchCount();
  bool stretchedOk = false;
  const double stretchedMs = timeCut(folder.filePath(QStringLiteral("stretched")), stretches, &stretchedOk);
  bool ok = false;
  const double cutMs = timeCut(folder.path(), 1, &ok);
  std::printf("practice loop: %s section, ffmpeg cut as %d stretches side by side %.0f ms (%s)\n", name, stretches,
              stretchedMs, stretchedOk ? "ok" : "failed");
  QElapsedTimer clock;
  QFile mjpeg(LoopCutFiles::in(folder.path()).mjpeg);
  mjpeg.open(QIODevice::ReadOnly);
  const QByteArray bytes = mjpeg.read(4 << 20);
  const qsizetype end = bytes.indexOf("\xFF\xD9");
  const QByteArray first = bytes.left(end + 2);
  clock.start();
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
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures show as they come
  QCoreApplication app(argc, argv);
  overrideExecutableDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
  MpvPlayer::setAudioOutput(QStringLiteral("null"));
  QTemporaryDir work;
  const QString source = work.filePath(QStringLiteral("source-1080p30.mp4"));
  const QString grainy = work.filePath(QStringLiteral("grainy-1080p30.mp4"));
  QFile load(QStringLiteral("/proc/loadavg"));
  if (load.open(QIODevice::ReadOnly)) {
    std::printf("practice loop: load average %s on %d cores\n", load.readLine().trimmed().constData(),
                QThread::idealThreadCount());
  }
  std::printf("practice loop: generating 95 s 1080p30 H.264 sources, clean and grainy\n");
  if (!makeSource(source, 95) || !makeSource(grainy, 95, true)) {
    std::printf("practice loop: could not generate the sources\n");
    return 0;
  }
  struct Section {
    const char *name;
    LoopRange range;
  };
  const Section sections[] = {{"10 s", {5000, 15000}}, {"30 s", {5000, 35000}}};
  for (const Section &s : sections) {
    cutAlone(source, s.range, s.name);
    for (int round = 0; round < 2; ++round) {
      const Outcome o = prepare(source, s.range);
      if (!o.error.isEmpty()) {
        std::printf("practice loop: %s section failed: %s\n", s.name, o.error.toUtf8().constData());
        break;
      }
      std::printf("practice loop: %s section prepared in %.0f ms (%d frames, %.1f MB of JPEG)\n", s.name, o.ms,
                  o.frames, static_cast<double>(o.mjpegBytes) / 1e6);
    }
  }
  int64_t shift = 0;
  for (const auto &[file, footage] : {std::pair{source, "clean "}, std::pair{grainy, "grainy"}}) {
    for (const int64_t seconds : {4, 30, 90}) {
      throughThePlayer(file, footage, seconds, shift);
      shift += 300;
    }
  }
  return 0;
}
