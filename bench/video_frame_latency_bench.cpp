// Time from open to the first frame drawn, and from a seek to the new frame
// drawn, for a generated 1080p30 video played by the libmpv component (no
// sound output); plus the frame rate the software renderer keeps up during
// playback.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWidget>
#include <QCoroTask>

#include "infrastructure/media/mpv_player.h"

using namespace std::chrono_literals;

namespace {

// Generates a clip with ffmpeg, then times opening and random seeks on a fresh player per run, and
// last counts frames over about four seconds of playback. Everything runs on one thread: finish()
// and spinUntil() turn the event loop while player tasks run, and the Rig's frame handler updates
// the count and time that the waits in main read. A failed step cuts its loop short, and the
// figures gathered so far are still printed.
bool makeVideo(const QString &path) {
  QProcess ffmpeg;
  ffmpeg.start(QStringLiteral("ffmpeg"),
               {"-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                "testsrc2=size=1920x1080:rate=30:duration=20", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset", "veryfast",
                "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
  return ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0;
}

// Runs the event loop until the condition holds (or 10 s pass).
bool spinUntil(const std::function<bool()> &condition) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    // Checked after the condition, so a result that arrives during the last pass still counts.
    if (clock.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
  }
  return true;
}

// True means the task ended within the wait, not that it succeeded: an exception is printed and
// sets the flag too. The task and flag are passed as parameters because the coroutine keeps those
// in its own frame, while captures would die with the temporary lambda.
template <typename T>
bool finish(QCoro::Task<T> task) {
  bool done = false;
  auto runner = [](QCoro::Task<T> t, bool *flag) -> QCoro::Task<void> {
    try {
      co_await std::move(t);
    } catch (const std::exception &e) {
      std::fprintf(stderr, "failed: %s\n", e.what());
    }
    *flag = true;
  }(std::move(task), &done);
  return spinUntil([&] { return done; });
}

struct Figures {
  std::vector<double> ms;
  void print(const char *what) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    // For an even count this takes the upper middle value: with 8 runs, index 4, the fifth
    // smallest.
    std::printf("%-34s median %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n", what, ms[ms.size() / 2],
                ms.front(), ms.back(), ms.size());
  }
};

// One player with a visible view; "drawn" means the rendered frame has been
// painted by the view.
struct Rig {
  explicit Rig(const QString &file) : player(std::make_shared<MpvPlayer>(file)) {
    view.reset(player->createView(false));
    view->resize(960, 540);
    view->show();
    QObject::connect(player.get(), &MpvPlayer::frameRendered, [this] {
      // repaint() paints before it returns, so the time taken next includes the painting; update()
      // would only queue it.
      view->repaint();
      drawnAt = clock.nsecsElapsed() / 1e6;
      ++drawn;
    });
  }
  std::shared_ptr<MpvPlayer> player;
  std::unique_ptr<QWidget> view;
  QElapsedTimer clock;
  double drawnAt = 0;
  int drawn = 0;
};

}  // namespace

int main(int argc, char **argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MpvPlayer::setAudioOutput(QStringLiteral("null"));
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("bench_1080p30.mp4"));
  std::printf("video playback: generating a 20 s 1920x1080 30 fps H.264 file...\n");
  if (!makeVideo(file)) {
    std::printf("could not generate the video\n");
    return 0;
  }

  Figures open;
  Figures seek;
  for (int run = 0; run < 8; ++run) {
    Rig rig(file);
    rig.clock.start();
    if (!finish(rig.player->initialize()) || !spinUntil([&] { return rig.drawn > 0; })) break;
    open.ms.push_back(rig.drawnAt);

    for (int i = 0; i < 6; ++i) {
      const auto target = std::chrono::milliseconds(QRandomGenerator::global()->bounded(500, 19000));
      // Taken before the seek starts, so a frame drawn while finish() is still waiting counts as
      // well.
      const int before = rig.drawn;
      rig.clock.restart();
      if (!finish(rig.player->seekTo(target)) || !spinUntil([&] { return rig.drawn > before; })) break;
      seek.ms.push_back(rig.drawnAt);
    }
    finish(rig.player->dispose());
  }
  open.print("open -> first frame drawn");
  seek.print("exact seek -> new frame drawn");

  Rig rig(file);
  if (finish(rig.player->initialize())) {
    spinUntil([&] { return rig.drawn > 0; });
    finish(rig.player->play());
    const int before = rig.drawn;
    QElapsedTimer clock;
    clock.start();
    // Four seconds stays below the 10 s limit of spinUntil. The rate divides by the time really
    // elapsed: 120 frames in 4000 ms give 30.0.
    spinUntil([&] { return clock.elapsed() >= 4000; });
    const double fps = (rig.drawn - before) * 1000.0 / double(clock.elapsed());
    std::printf("%-34s %7.1f frames/s drawn while playing at 1.0\n", "playback 1080p30", fps);
    finish(rig.player->dispose());
  }
  return 0;
}
