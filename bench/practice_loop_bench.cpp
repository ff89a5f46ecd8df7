// The gapless loop on generated 1080p30 H.264 videos, clean (testsrc2) and grainy (the same
// with strong temporal noise, the densest footage a cut meets):
// 1. The engine alone: preparing a 10 s and a 30 s section (the ffmpeg cut, reading the
//    clip, loading the sound and the first frame decodes), beside the ffmpeg cut alone, in
//    one run and in stretches side by side.
// 2. Through the player as the practice screen drives it, for 4, 30 and 90 s sections:
//    play pressed at once -> sounding and the loop ready behind it, play pressed 3 s after
//    the range was set -> sounding and whether the first wrap is gapless, and a return to a
//    section played before; beside an `ffmpeg -c copy` of the range.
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

// Play pressed as the practice screen presses it: what sounds (the loop, or the player while
// the loop's clip is still being cut) and when.
struct Press {
  double soundingMs = -1;  // -1: nothing plays
  bool looping = false;    // the gapless loop plays at once
};

Press press(VideoPlayerAdapter *player, LoopRange range) {
  QElapsedTimer clock;
  clock.start();
  bool looped = false;
  finishTask([](VideoPlayerAdapter *p, LoopRange r, bool *out) -> QCoro::Task<void> {
    *out = co_await p->preparePracticePlayback(std::chrono::milliseconds(r.startMs));
    co_await p->play();
  }(player, range, &looped));
  Press out;
  if (player->isPlaying()) out.soundingMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  out.looping = looped && player->activeLoop() != nullptr;
  return out;
}

// The first return from B to A after a press: gapless when the loop plays on from A (the
// player never seeks here); -1 when playback ran on past B instead.
double firstWrapMs(VideoPlayerAdapter *player, LoopRange range, double *loopReadyMs) {
  QElapsedTimer clock;
  clock.start();
  std::int64_t last = player->position().count();
  bool wrapped = false;
  *loopReadyMs = player->activeLoop() ? 0 : -1;
  spin(
      [&] {
        if (*loopReadyMs < 0 && (player->waitingLoopReady() || player->activeLoop())) {
          *loopReadyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        }
        const std::int64_t now = player->position().count();
        wrapped = player->activeLoop() && now < last - 500;
        last = now;
        return wrapped || now >= range.endMs + 1000 || !player->isPlaying();
      },
      static_cast<int>(range.endMs - range.startMs) * 2 + 20000);
  return wrapped ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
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

  // Pressed at once: sounding, and the loop's clip ready behind the player.
  auto player = openWithRange(source, atOnce);
  QElapsedTimer clock;
  clock.start();
  const Press first = press(player.get(), atOnce);
  spin([&] { return player->waitingLoopReady() || player->activeLoop() || !player->isPlaying(); }, 300000);
  const double ready = player->waitingLoopReady() || player->activeLoop() ? static_cast<double>(clock.nsecsElapsed()) / 1e6 : -1;
  finishTask(player->pause());
  release(std::move(player));

  // Pressed 3 s after the set, then played through to the first wrap.
  player = openWithRange(source, later);
  spin([] { return false; }, 3000);
  const Press second = press(player.get(), later);
  double loopReady = -1;
  const double wrap = second.soundingMs < 0 ? -1 : firstWrapMs(player.get(), later, &loopReady);
  finishTask(player->pause());
  release(std::move(player));

  // Back to a section played before, in a new player (the page was left and opened again).
  player = openWithRange(source, later);
  const Press back = press(player.get(), later);
  const QString failed = player->failedLoopRange() ? QStringLiteral(" (the range cannot loop)") : QString();
  finishTask(player->pause());
  release(std::move(player));

  const auto sounding = [copy](const Press &p) {
    if (p.soundingMs < 0) return QStringLiteral("nothing plays");
    return QStringLiteral("%1 ms (%2x) %3")
        .arg(p.soundingMs, 0, 'f', 0)
        .arg(p.soundingMs / copy, 0, 'f', 1)
        .arg(p.looping ? QStringLiteral("looping") : QStringLiteral("on the player"));
  };
  const QString wrapText = wrap < 0 ? QStringLiteral("NOT gapless (ran on past B)")
                                    : QStringLiteral("gapless (loop ready %1 ms after the press)").arg(loopReady, 0, 'f', 0);
  std::printf("practice loop: %s %2lld s section: pressed at once -> sounding %s, loop ready %s; "
              "pressed 3 s after the set -> sounding %s, first wrap %s; back to it -> sounding %s; "
              "baseline ffmpeg -c copy %.0f ms%s\n",
              footage, static_cast<long long>(seconds), sounding(first).toUtf8().constData(),
              ready < 0 ? "never" : QStringLiteral("%1 ms").arg(ready, 0, 'f', 0).toUtf8().constData(),
              sounding(second).toUtf8().constData(), wrapText.toUtf8().constData(), sounding(back).toUtf8().constData(),
              copy, failed.toUtf8().constData());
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
